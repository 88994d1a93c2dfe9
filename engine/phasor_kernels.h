#pragma once

#include <cstddef>
#include <cstdint>

// The phasor fit's inner loops over one chunk of samples, in single precision: the chunk's sums
// go on in double precision in the caller, so a float sum spans at most one chunk. Written as
// eight independent lanes so the compiler's straight-line vectoriser packs them into SIMD
// registers; lane j of two interleaved channels belongs to channel j % 2. Counts are multiples
// of 8 (the caller pads with zeros). Allocate nothing; any thread.

struct Lanes8 {
    float v0 = 0.0f, v1 = 0.0f, v2 = 0.0f, v3 = 0.0f, v4 = 0.0f, v5 = 0.0f, v6 = 0.0f, v7 = 0.0f;

    // All lanes added up in double precision.
    double Sum() const { return Even() + Odd(); }
    // The even and the odd lanes (the first and the second of two interleaved channels).
    double Even() const {
        return (static_cast<double>(v0) + static_cast<double>(v2)) +
               (static_cast<double>(v4) + static_cast<double>(v6));
    }
    double Odd() const {
        return (static_cast<double>(v1) + static_cast<double>(v3)) +
               (static_cast<double>(v5) + static_cast<double>(v7));
    }
    // Channel `ch` of `channels` (1 or 2) interleaved.
    double Channel(int ch, int channels) const {
        return channels == 1 ? Sum() : (ch == 0 ? Even() : Odd());
    }
};

// Lowest and highest of each lane.
struct Extremes8 {
    std::int16_t low[8] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
    std::int16_t high[8] = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
};

// out[i] = in[i], i < n (n a multiple of 8).
void ToFloat(const std::int16_t* in, int n, float* out);
// out[i] = in[i * stride], i < count (any count).
void ToFloatStrided(const std::int16_t* in, std::size_t stride, int count, float* out);
void ToFloatStrided(const double* in, std::size_t stride, int count, float* out);

// Sums and sums of squares of x[0 .. n).
void SumLanes(const float* x, int n, Lanes8& sum, Lanes8& squares);

// Sums of x[i] c[i] and x[i] s[i] for one tone's table, or for two tones' at once.
void CorrelateOne(const float* x, const float* c, const float* s, int n, Lanes8 (&out)[2]);
void CorrelatePair(const float* x, const float* c0, const float* s0, const float* c1,
                   const float* s1, int n, Lanes8 (&out)[4]);

// Lowest and highest of in[0 .. n) per lane, into `e` (n a multiple of 8).
void ExtremeLanes(const std::int16_t* in, int n, Extremes8& e);
