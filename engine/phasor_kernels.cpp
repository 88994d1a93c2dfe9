/*
 * Single-precision inner loops for the phasor fit, each keeping eight running sums or extremes,
 * one per lane. Lane j takes elements j, j + 8, j + 16 and so on of the chunk, and the caller
 * folds the lanes into double precision with Lanes8's Sum, Even or Odd. The converters fill a
 * float chunk first. The sum and correlation loops then read that chunk in steps of eight, and the
 * extremes loop reads the raw int16 samples the same way, so their counts must be multiples of 8.
 */
#include "engine/phasor_kernels.h"

#include <algorithm>

// Each lane is a separate variable: the straight-line vectoriser turns a group of eight into
// two SIMD registers and keeps them there. (Arrays indexed in a loop do not get that treatment,
// and GCC's loop vectoriser at -O3 rearranges such groups with shuffles; the build compiles this
// file at -O2 with GCC for that reason.)

namespace {

// Both adders step through one group of eight, so calling them for x, x + 8, x + 16 and so on
// leaves lane j with the total over the elements whose index is j mod 8. With two interleaved
// channels the even lanes therefore hold the first channel.
struct Accumulator : Lanes8 {
    void Add(const float* x) {
        v0 += x[0];
        v1 += x[1];
        v2 += x[2];
        v3 += x[3];
        v4 += x[4];
        v5 += x[5];
        v6 += x[6];
        v7 += x[7];
    }
    void Mac(const float* x, const float* t) {
        v0 += x[0] * t[0];
        v1 += x[1] * t[1];
        v2 += x[2] * t[2];
        v3 += x[3] * t[3];
        v4 += x[4] * t[4];
        v5 += x[5] * t[5];
        v6 += x[6] * t[6];
        v7 += x[7] * t[7];
    }
};

std::int16_t Lower(std::int16_t a, std::int16_t b) {
    return a < b ? a : b;
}
std::int16_t Higher(std::int16_t a, std::int16_t b) {
    return a > b ? a : b;
}

}  // namespace

// Every int16 value is exact in float, so nothing is lost; n must be a multiple of 8, because each
// pass handles a whole group.
void ToFloat(const std::int16_t* in, int n, float* out) {
    for (int i = 0; i < n; i += 8) {
        const float a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
        const float e = in[i + 4], f = in[i + 5], g = in[i + 6], h = in[i + 7];
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
        out[i + 4] = e;
        out[i + 5] = f;
        out[i + 6] = g;
        out[i + 7] = h;
    }
}

void ToFloatStrided(const std::int16_t* in, std::size_t stride, int count, float* out) {
    for (int i = 0; i < count; ++i) {
        // The index is widened to size_t before the multiply, so i * stride does not overflow int
        // at large strides.
        out[i] = in[static_cast<std::size_t>(i) * stride];
    }
}

void ToFloatStrided(const double* in, std::size_t stride, int count, float* out) {
    // Beyond float's range the conversion is undefined; no signal gets near these bounds.
    constexpr double LIMIT = 1e30;
    for (int i = 0; i < count; ++i) {
        out[i] =
            static_cast<float>(std::clamp(in[static_cast<std::size_t>(i) * stride], -LIMIT, LIMIT));
    }
}

// Overwrites sum and squares rather than adding to them; the squares come from
// multiply-accumulating x with itself.
void SumLanes(const float* x, int n, Lanes8& sum, Lanes8& squares) {
    Accumulator s, q;
    for (int i = 0; i < n; i += 8) {
        s.Add(x + i);
        q.Mac(x + i, x + i);
    }
    sum = s;
    squares = q;
}

void CorrelateOne(const float* x, const float* c, const float* s, int n, Lanes8 (&out)[2]) {
    Accumulator a, b;
    for (int i = 0; i < n; i += 8) {
        a.Mac(x + i, c + i);
        b.Mac(x + i, s + i);
    }
    out[0] = a;
    out[1] = b;
}

void CorrelatePair(const float* x, const float* c0, const float* s0, const float* c1,
                   const float* s1, int n, Lanes8 (&out)[4]) {
    Accumulator a, b, c, d;
    // Each group of x is loaded once and multiplied into four sums: the cosine and the sine of two
    // tones.
    for (int i = 0; i < n; i += 8) {
        a.Mac(x + i, c0 + i);
        b.Mac(x + i, s0 + i);
        c.Mac(x + i, c1 + i);
        d.Mac(x + i, s1 + i);
    }
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

void ExtremeLanes(const std::int16_t* in, int n, Extremes8& e) {
    // Starts from the extremes already in `e`, so calls over successive chunks narrow one running
    // range. Extremes8's defaults of 32767 low and -32768 high give way to any sample on the first
    // call.
    std::int16_t l0 = e.low[0], l1 = e.low[1], l2 = e.low[2], l3 = e.low[3];
    std::int16_t l4 = e.low[4], l5 = e.low[5], l6 = e.low[6], l7 = e.low[7];
    std::int16_t h0 = e.high[0], h1 = e.high[1], h2 = e.high[2], h3 = e.high[3];
    std::int16_t h4 = e.high[4], h5 = e.high[5], h6 = e.high[6], h7 = e.high[7];
    for (int i = 0; i < n; i += 8) {
        const std::int16_t* x = in + i;
        l0 = Lower(l0, x[0]);
        l1 = Lower(l1, x[1]);
        l2 = Lower(l2, x[2]);
        l3 = Lower(l3, x[3]);
        l4 = Lower(l4, x[4]);
        l5 = Lower(l5, x[5]);
        l6 = Lower(l6, x[6]);
        l7 = Lower(l7, x[7]);
        h0 = Higher(h0, x[0]);
        h1 = Higher(h1, x[1]);
        h2 = Higher(h2, x[2]);
        h3 = Higher(h3, x[3]);
        h4 = Higher(h4, x[4]);
        h5 = Higher(h5, x[5]);
        h6 = Higher(h6, x[6]);
        h7 = Higher(h7, x[7]);
    }
    const std::int16_t low[8] = {l0, l1, l2, l3, l4, l5, l6, l7};
    const std::int16_t high[8] = {h0, h1, h2, h3, h4, h5, h6, h7};
    for (int j = 0; j < 8; ++j) {
        e.low[j] = low[j];
        e.high[j] = high[j];
    }
}
