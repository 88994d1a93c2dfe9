#include "engine/phasor_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <type_traits>

#include "engine/phasor_kernels.h"

// The terms are 1, cos(w n), sin(w n) for each tone w. A block's projections on them are
// summed chunk by chunk: exp(j w n) = exp(j w n0) exp(j w m) with n0 the chunk's first frame
// and m < the chunk length, so one short table of exp(j w m) per tone serves every chunk, and
// each chunk's sum is turned by its own exp(j w n0), computed directly (no recurrence drifts).
// Within a chunk the products are summed in single precision (phasor_kernels), beyond it in
// double; the terms are exactly what the tables hold, and the Gram matrices are formed from
// them, so the fit is least squares over its own terms: a block that ends part way through a
// period is fitted without bias, and the tables' rounding (1e-7) stays below any noise.
//
// Each segment (a stretch of the block) is dealt into parts: fixed pseudo-random picks of its
// chunks. Within a steady segment the parts differ by noise alone; a change of the leads
// disturbs one segment's parts at most, so the median over the segments of the parts' spread
// measures the noise even in a block that holds a change.

namespace {

constexpr int CHUNK = 128;
// Largest factor by which the fit may inflate a term's noise variance against a fit of
// orthogonal terms; beyond it the terms are too alike to be told apart reliably.
constexpr double MAX_VARIANCE_INFLATION = 10.0;

// exp(j 2 pi r n) with r = f / rate, the phase reduced to [0, 1) cycles first.
std::complex<double> UnitPhasor(double cyclesPerFrame, long long n) {
    double cycles = cyclesPerFrame * static_cast<double>(n);
    cycles -= std::floor(cycles);
    const double phase = 2.0 * std::numbers::pi * cycles;
    return {std::cos(phase), std::sin(phase)};
}

// Inverts the symmetric positive definite n x n matrix `g` (row-major) into `inverse` through
// a Cholesky factorisation of g scaled to a unit diagonal. Returns the largest diagonal element
// of the scaled inverse (how much the fit inflates a term's variance), or infinity when g is
// not positive definite.
double InvertGram(const std::vector<double>& g, int n, double* inverse) {
    const auto at = [n](int i, int j) { return static_cast<std::size_t>(i * n + j); };
    std::vector<double> scale(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (!(g[at(i, i)] > 0.0)) {
            return std::numeric_limits<double>::infinity();
        }
        scale[static_cast<std::size_t>(i)] = 1.0 / std::sqrt(g[at(i, i)]);
    }
    // Cholesky factor of the scaled matrix, lower triangle.
    std::vector<double> l(static_cast<std::size_t>(n * n), 0.0);
    for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i) {
            double sum = g[at(i, j)] * scale[static_cast<std::size_t>(i)] *
                         scale[static_cast<std::size_t>(j)];
            for (int k = 0; k < j; ++k) {
                sum -= l[at(i, k)] * l[at(j, k)];
            }
            if (i == j) {
                if (!(sum > 1e-12)) {
                    return std::numeric_limits<double>::infinity();
                }
                l[at(j, j)] = std::sqrt(sum);
            } else {
                l[at(i, j)] = sum / l[at(j, j)];
            }
        }
    }
    // Inverse of the factor, lower triangle.
    std::vector<double> li(static_cast<std::size_t>(n * n), 0.0);
    for (int j = 0; j < n; ++j) {
        li[at(j, j)] = 1.0 / l[at(j, j)];
        for (int i = j + 1; i < n; ++i) {
            double sum = 0.0;
            for (int k = j; k < i; ++k) {
                sum -= l[at(i, k)] * li[at(k, j)];
            }
            li[at(i, j)] = sum / l[at(i, i)];
        }
    }
    // scaled inverse = li^T li; unscale into `inverse`.
    double inflation = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = std::max(i, j); k < n; ++k) {
                sum += li[at(k, i)] * li[at(k, j)];
            }
            if (i == j) {
                inflation = std::max(inflation, sum);
            }
            inverse[at(i, j)] =
                sum * scale[static_cast<std::size_t>(i)] * scale[static_cast<std::size_t>(j)];
        }
    }
    return inflation;
}

// Coefficients `theta` = inverse x `b` (terms x terms).
void ApplyInverse(const double* inverse, const double* b, double* theta, int terms) {
    for (int i = 0; i < terms; ++i) {
        double sum = 0.0;
        for (int j = 0; j < terms; ++j) {
            sum += inverse[i * terms + j] * b[j];
        }
        theta[i] = sum;
    }
}

// Chunks per part at least.
constexpr int MIN_CHUNKS_PER_PART = 2;

std::size_t Index(int i) {
    return static_cast<std::size_t>(i);
}

// Which part each of `chunks` chunks belongs to: `parts` parts of (nearly) equal size, the
// chunks dealt out in a fixed shuffled order so that no part samples the segment periodically
// (a periodic pick would make tones a multiple of its rate apart look alike).
std::vector<int> DealParts(int chunks, int parts, std::uint64_t seed) {
    std::vector<int> order(Index(chunks));
    for (int i = 0; i < chunks; ++i) {
        order[Index(i)] = i;
    }
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1ULL;
    for (int i = chunks - 1; i > 0; --i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const int j = static_cast<int>((state >> 33) % static_cast<std::uint64_t>(i + 1));
        std::swap(order[Index(i)], order[Index(j)]);
    }
    std::vector<int> part(Index(chunks));
    for (int i = 0; i < chunks; ++i) {
        part[Index(order[Index(i)])] = i % parts;
    }
    return part;
}

// Variance of A = a - j b per unit noise variance: the a and b diagonal elements.
double PairVariance(const double* inverse, int terms, int k) {
    const int a = 1 + 2 * k;
    const int b = 2 + 2 * k;
    return inverse[a * terms + a] + inverse[b * terms + b];
}

}  // namespace

PhasorFitSetupResult PhasorFit::Configure(double sampleRate, std::span<const double> frequencies,
                                          int frames, int segments, int parts) {
    frames_ = 0;
    if (!(sampleRate >= PHASOR_FIT_MIN_RATE && sampleRate <= PHASOR_FIT_MAX_RATE)) {
        return PhasorFitSetupResult::BadSampleRate;
    }
    if (frequencies.empty()) {
        return PhasorFitSetupResult::NoTones;
    }
    for (const double f : frequencies) {
        if (!(f >= PHASOR_FIT_MIN_FREQUENCY && f <= PHASOR_FIT_MAX_FRACTION * sampleRate)) {
            return PhasorFitSetupResult::BadFrequency;
        }
    }
    const int tones = static_cast<int>(frequencies.size());
    const int terms = 1 + 2 * tones;
    if (frames < terms) {
        return PhasorFitSetupResult::BadFrames;
    }
    // The finest spacing to resolve: between any two tones, and between the lowest and DC.
    double lowest = frequencies[0];
    double spacing = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        lowest = std::min(lowest, frequencies[i]);
        for (std::size_t j = i + 1; j < frequencies.size(); ++j) {
            spacing = std::min(spacing, std::fabs(frequencies[i] - frequencies[j]));
        }
    }
    const double seconds = frames / sampleRate;
    if (lowest * seconds < 1.0) {
        return PhasorFitSetupResult::BadFrames;
    }
    if (spacing * seconds < 1.0) {
        return PhasorFitSetupResult::TonesTooClose;
    }
    if (segments < 1 || segments > PHASOR_FIT_MAX_SEGMENTS || frames / segments < terms ||
        std::min(lowest, spacing) * (seconds / segments) < 1.0) {
        return PhasorFitSetupResult::SegmentsTooShort;
    }

    tones_ = tones;
    terms_ = terms;
    segments_ = segments;
    tableLength_ = std::min(frames, CHUNK);
    segmentStart_.assign(Index(segments + 1), 0);
    for (int s = 0; s <= segments; ++s) {
        segmentStart_[Index(s)] = static_cast<int>(static_cast<long long>(s) * frames / segments);
    }
    chunks_.clear();
    for (int s = 0; s < segments; ++s) {
        const int end = segmentStart_[Index(s + 1)];
        for (int start = segmentStart_[Index(s)]; start < end; start += tableLength_) {
            chunks_.push_back({start, std::min(tableLength_, end - start), s, s});
        }
    }
    const std::size_t table = Index(tones * tableLength_);
    tableCos_.assign(table, 0.0f);
    tableSin_.assign(table, 0.0f);
    tableCos2_.assign(2 * table, 0.0f);
    tableSin2_.assign(2 * table, 0.0f);
    chunkPhasor_.assign(chunks_.size() * Index(tones), {});
    for (int k = 0; k < tones; ++k) {
        const double cyclesPerFrame = frequencies[Index(k)] / sampleRate;
        for (int m = 0; m < tableLength_; ++m) {
            const std::complex<double> e = UnitPhasor(cyclesPerFrame, m);
            const std::size_t i = Index(k * tableLength_ + m);
            tableCos_[i] = static_cast<float>(e.real());
            tableSin_[i] = static_cast<float>(e.imag());
            const std::size_t i2 = Index(2 * k * tableLength_ + 2 * m);
            tableCos2_[i2] = tableCos2_[i2 + 1] = tableCos_[i];
            tableSin2_[i2] = tableSin2_[i2 + 1] = tableSin_[i];
        }
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            chunkPhasor_[c * Index(tones) + Index(k)] =
                UnitPhasor(cyclesPerFrame, chunks_[c].start);
        }
    }

    // Gram matrix of each chunk's terms as Fit forms them.
    const std::size_t square = Index(terms * terms);
    std::vector<double> chunkGram(square * chunks_.size(), 0.0);
    std::vector<double> term(Index(terms));
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        double* gram = &chunkGram[square * c];
        for (int m = 0; m < chunks_[c].length; ++m) {
            term[0] = 1.0;
            for (int k = 0; k < tones; ++k) {
                const std::size_t t = Index(k * tableLength_ + m);
                const std::complex<double> e = chunkPhasor_[c * Index(tones) + Index(k)] *
                                               std::complex<double>(tableCos_[t], tableSin_[t]);
                term[Index(1 + 2 * k)] = e.real();
                term[Index(2 + 2 * k)] = e.imag();
            }
            for (int i = 0; i < terms; ++i) {
                for (int j = 0; j < terms; ++j) {
                    gram[i * terms + j] += term[Index(i)] * term[Index(j)];
                }
            }
        }
    }
    // The block's and the segments' inverses.
    std::vector<double> segmentGram(square * Index(segments), 0.0);
    std::vector<double> gram(square, 0.0);
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        for (std::size_t i = 0; i < square; ++i) {
            segmentGram[square * Index(chunks_[c].segment) + i] += chunkGram[square * c + i];
            gram[i] += chunkGram[square * c + i];
        }
    }
    inverseGram_.assign(square, 0.0);
    segmentInverseGram_.assign(square * Index(segments), 0.0);
    if (!(InvertGram(gram, terms, inverseGram_.data()) <= MAX_VARIANCE_INFLATION)) {
        return PhasorFitSetupResult::IllConditioned;
    }
    int shortest = frames;
    for (int s = 0; s < segments; ++s) {
        std::copy_n(segmentGram.begin() + static_cast<std::ptrdiff_t>(square * Index(s)), square,
                    gram.begin());
        if (!(InvertGram(gram, terms, &segmentInverseGram_[square * Index(s)]) <=
              MAX_VARIANCE_INFLATION)) {
            return PhasorFitSetupResult::SegmentsTooShort;
        }
        int chunks = 0;
        for (const Chunk& chunk : chunks_) {
            chunks += chunk.segment == s ? 1 : 0;
        }
        shortest = std::min(shortest, chunks);
    }
    // The parts: as many as asked for, fewer when a part would hold too few chunks to tell the
    // terms apart.
    for (parts_ = std::max(1, std::min(parts, shortest / MIN_CHUNKS_PER_PART)); parts_ > 1;
         --parts_) {
        if (DealAndInvertParts(chunkGram)) {
            break;
        }
    }
    if (parts_ <= 1) {
        parts_ = 1;
        DealAndInvertParts(chunkGram);
    }
    phasorVariance_.assign(Index(tones), 0.0);
    segmentPhasorVariance_.assign(Index(tones * segments), 0.0);
    partPhasorVariance_.assign(Index(tones * segments * parts_), 0.0);
    for (int k = 0; k < tones; ++k) {
        phasorVariance_[Index(k)] = PairVariance(inverseGram_.data(), terms, k);
        for (int s = 0; s < segments; ++s) {
            segmentPhasorVariance_[Index(s * tones + k)] =
                PairVariance(&segmentInverseGram_[square * Index(s)], terms, k);
        }
        for (int cell = 0; cell < segments * parts_; ++cell) {
            partPhasorVariance_[Index(cell * tones + k)] =
                PairVariance(&partInverseGram_[square * Index(cell)], terms, k);
        }
    }
    frames_ = frames;
    return PhasorFitSetupResult::Ok;
}

// Deals each segment's chunks into parts_ parts and inverts each part's Gram matrix; false when
// one is too ill-conditioned.
bool PhasorFit::DealAndInvertParts(const std::vector<double>& chunkGram) {
    const std::size_t square = Index(terms_ * terms_);
    const int cells = segments_ * parts_;
    std::vector<double> partGram(square * Index(cells), 0.0);
    for (int s = 0; s < segments_; ++s) {
        std::vector<std::size_t> members;
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            if (chunks_[c].segment == s) {
                members.push_back(c);
            }
        }
        const std::vector<int> dealt =
            DealParts(static_cast<int>(members.size()), parts_, static_cast<std::uint64_t>(s));
        for (std::size_t i = 0; i < members.size(); ++i) {
            Chunk& chunk = chunks_[members[i]];
            chunk.cell = s * parts_ + dealt[i];
            for (std::size_t j = 0; j < square; ++j) {
                partGram[square * Index(chunk.cell) + j] += chunkGram[square * members[i] + j];
            }
        }
    }
    partInverseGram_.assign(square * Index(cells), 0.0);
    std::vector<double> gram(square);
    for (int cell = 0; cell < cells; ++cell) {
        std::copy_n(partGram.begin() + static_cast<std::ptrdiff_t>(square * Index(cell)), square,
                    gram.begin());
        if (!(InvertGram(gram, terms_, &partInverseGram_[square * Index(cell)]) <=
              MAX_VARIANCE_INFLATION)) {
            return false;
        }
    }
    return true;
}

int PhasorFit::SegmentStart(int segment) const {
    return segmentStart_[Index(segment)];
}

ChannelFit PhasorFit::MakeChannelFit() const {
    ChannelFit fit;
    fit.phasors.assign(Index(tones_), {});
    fit.segmentPhasors.assign(Index(tones_ * segments_), {});
    fit.partPhasors.assign(Index(tones_ * segments_ * parts_), {});
    // Each part's projections, then the block's, its coefficients and a segment's.
    fit.projections.assign(Index(terms_ * (segments_ * parts_ + 3)), 0.0);
    return fit;
}

double PhasorFit::NoiseVariance(const ChannelFit& fit, int tone) const {
    if (parts_ < 2) {
        return 0.0;
    }
    // Per segment: the parts' spread about their mean, E = (1 - 1/Q) sum of the parts'
    // variances for white noise of unit variance.
    double estimate[PHASOR_FIT_MAX_SEGMENTS];
    for (int s = 0; s < segments_; ++s) {
        std::complex<double> mean = 0.0;
        double factor = 0.0;
        for (int q = 0; q < parts_; ++q) {
            mean += fit.partPhasors[Index((s * parts_ + q) * tones_ + tone)];
            factor += PartPhasorVariance(s, q, tone);
        }
        mean /= static_cast<double>(parts_);
        double spread = 0.0;
        for (int q = 0; q < parts_; ++q) {
            spread += std::norm(fit.partPhasors[Index((s * parts_ + q) * tones_ + tone)] - mean);
        }
        estimate[s] = spread / ((1.0 - 1.0 / parts_) * factor);
    }
    // The median over the segments, scaled to the mean of a chi-square of 2 (Q - 1) degrees of
    // freedom (Wilson and Hilferty's median).
    std::nth_element(estimate, estimate + segments_ / 2, estimate + segments_);
    double median = estimate[segments_ / 2];
    if (segments_ % 2 == 0) {
        median = 0.5 * (median + *std::max_element(estimate, estimate + segments_ / 2));
    }
    const double dof = 2.0 * (parts_ - 1);
    const double medianOfMean = std::pow(1.0 - 2.0 / (9.0 * dof), 3.0);
    return median / medianOfMean;
}

void PhasorFit::Fit(const std::int16_t* data, std::size_t offset, std::size_t stride,
                    ChannelFit& out) const {
    ChannelFit* const outs[1] = {&out};
    FitSamples<1>(data, offset, stride, outs);
}

void PhasorFit::Fit(const double* data, std::size_t offset, std::size_t stride,
                    ChannelFit& out) const {
    ChannelFit* const outs[1] = {&out};
    FitSamples<1>(data, offset, stride, outs);
}

void PhasorFit::FitStereo(const std::int16_t* data, ChannelFit& first, ChannelFit& second) const {
    ChannelFit* const outs[2] = {&first, &second};
    FitSamples<2>(data, 0, 2, outs);
}

void PhasorFit::FitStereo(const double* data, ChannelFit& first, ChannelFit& second) const {
    ChannelFit* const outs[2] = {&first, &second};
    FitSamples<2>(data, 0, 2, outs);
}

namespace {

// The chunk's samples as floats, channels interleaved, zero-padded to a multiple of 8.
template <int Channels, typename Sample>
int LoadChunk(const Sample* data, std::size_t offset, std::size_t stride, int start, int length,
              float* x) {
    const int n = Channels * length;
    if constexpr (Channels == 2 && std::is_same_v<Sample, std::int16_t>) {
        const std::int16_t* samples = data + 2 * Index(start);
        const int whole = n & ~7;
        ToFloat(samples, whole, x);
        for (int i = whole; i < n; ++i) {
            x[i] = samples[i];
        }
    } else if constexpr (Channels == 2) {
        ToFloatStrided(data + 2 * Index(start), 1, n, x);
    } else {
        ToFloatStrided(data + offset + Index(start) * stride, stride, n, x);
    }
    const int padded = (n + 7) & ~7;
    for (int i = n; i < padded; ++i) {
        x[i] = 0.0f;
    }
    return padded;
}

// Lowest and highest sample of each channel.
template <int Channels, typename Sample>
void Extremes(const Sample* data, std::size_t offset, std::size_t stride, int frames,
              double (&low)[Channels], double (&high)[Channels]) {
    for (int ch = 0; ch < Channels; ++ch) {
        low[ch] = std::numeric_limits<double>::infinity();
        high[ch] = -std::numeric_limits<double>::infinity();
    }
    if constexpr (Channels == 2 && std::is_same_v<Sample, std::int16_t>) {
        const int n = 2 * frames;
        const int whole = n & ~7;
        Extremes8 e;
        ExtremeLanes(data, whole, e);
        for (int j = 0; j < 8; ++j) {
            low[j % 2] = std::min(low[j % 2], static_cast<double>(e.low[j]));
            high[j % 2] = std::max(high[j % 2], static_cast<double>(e.high[j]));
        }
        for (int i = whole; i < n; ++i) {
            low[i % 2] = std::min(low[i % 2], static_cast<double>(data[i]));
            high[i % 2] = std::max(high[i % 2], static_cast<double>(data[i]));
        }
    } else {
        for (int n = 0; n < frames; ++n) {
            for (int ch = 0; ch < Channels; ++ch) {
                const double v =
                    static_cast<double>(Channels == 2 ? data[2 * Index(n) + Index(ch)]
                                                      : data[offset + Index(n) * stride]);
                low[ch] = std::min(low[ch], v);
                high[ch] = std::max(high[ch], v);
            }
        }
    }
}

}  // namespace

template <int Channels, typename Sample>
void PhasorFit::FitSamples(const Sample* data, std::size_t offset, std::size_t stride,
                           ChannelFit* const (&out)[Channels]) const {
    const std::size_t terms = Index(terms_);
    double squares[Channels] = {};
    for (ChannelFit* fit : out) {
        std::fill(fit->projections.begin(), fit->projections.end(), 0.0);
    }
    const std::vector<float>& tableCos = Channels == 1 ? tableCos_ : tableCos2_;
    const std::vector<float>& tableSin = Channels == 1 ? tableSin_ : tableSin2_;
    const std::size_t table = Index(Channels * tableLength_);
    float x[2 * CHUNK];
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        const Chunk& chunk = chunks_[c];
        const int n = LoadChunk<Channels>(data, offset, stride, chunk.start, chunk.length, x);
        const std::complex<double>* turn = &chunkPhasor_[c * Index(tones_)];
        double* cell[Channels];
        for (int ch = 0; ch < Channels; ++ch) {
            cell[ch] = &out[ch]->projections[terms * Index(chunk.cell)];
        }
        const auto add = [&](int k, const Lanes8& cosine, const Lanes8& sine) {
            for (int ch = 0; ch < Channels; ++ch) {
                const std::complex<double> q =
                    turn[k] *
                    std::complex<double>(cosine.Channel(ch, Channels), sine.Channel(ch, Channels));
                cell[ch][1 + 2 * k] += q.real();
                cell[ch][2 + 2 * k] += q.imag();
            }
        };
        Lanes8 sum, square;
        SumLanes(x, n, sum, square);
        for (int ch = 0; ch < Channels; ++ch) {
            cell[ch][0] += sum.Channel(ch, Channels);
            squares[ch] += square.Channel(ch, Channels);
        }
        int k = 0;
        for (; k + 2 <= tones_; k += 2) {
            Lanes8 lanes[4];
            CorrelatePair(x, &tableCos[Index(k) * table], &tableSin[Index(k) * table],
                          &tableCos[Index(k + 1) * table], &tableSin[Index(k + 1) * table], n,
                          lanes);
            add(k, lanes[0], lanes[1]);
            add(k + 1, lanes[2], lanes[3]);
        }
        if (k < tones_) {
            Lanes8 lanes[2];
            CorrelateOne(x, &tableCos[Index(k) * table], &tableSin[Index(k) * table], n, lanes);
            add(k, lanes[0], lanes[1]);
        }
    }
    double low[Channels], high[Channels];
    Extremes<Channels>(data, offset, stride, frames_, low, high);
    for (int ch = 0; ch < Channels; ++ch) {
        out[ch]->minimum = low[ch];
        out[ch]->maximum = high[ch];
        out[ch]->sumSquares = squares[ch];
        Solve(*out[ch]);
    }
}

// From the parts' projections to every phasor.
void PhasorFit::Solve(ChannelFit& out) const {
    const std::size_t terms = Index(terms_);
    const std::size_t square = terms * terms;
    double* block = &out.projections[terms * Index(segments_ * parts_)];
    double* theta = block + terms;
    double* segment = theta + terms;
    std::fill(block, block + terms, 0.0);
    for (int s = 0; s < segments_; ++s) {
        std::fill(segment, segment + terms, 0.0);
        for (int q = 0; q < parts_; ++q) {
            const int cell = s * parts_ + q;
            const double* b = &out.projections[terms * Index(cell)];
            for (std::size_t i = 0; i < terms; ++i) {
                segment[i] += b[i];
            }
            if (parts_ > 1) {
                ApplyInverse(&partInverseGram_[square * Index(cell)], b, theta, terms_);
                for (int k = 0; k < tones_; ++k) {
                    out.partPhasors[Index(cell * tones_ + k)] = {theta[1 + 2 * k],
                                                                 -theta[2 + 2 * k]};
                }
            }
        }
        for (std::size_t i = 0; i < terms; ++i) {
            block[i] += segment[i];
        }
        ApplyInverse(&segmentInverseGram_[square * Index(s)], segment, theta, terms_);
        for (int k = 0; k < tones_; ++k) {
            out.segmentPhasors[Index(s * tones_ + k)] = {theta[1 + 2 * k], -theta[2 + 2 * k]};
        }
    }
    ApplyInverse(inverseGram_.data(), block, theta, terms_);
    out.dc = theta[0];
    for (int k = 0; k < tones_; ++k) {
        out.phasors[Index(k)] = {theta[1 + 2 * k], -theta[2 + 2 * k]};
    }
}
