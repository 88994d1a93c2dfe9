#include "engine/phasor_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// The terms are 1, cos(w n), sin(w n) for each tone w. A block's projections on them are
// summed chunk by chunk: exp(j w n) = exp(j w n0) exp(j w m) with n0 the chunk's first frame
// and m < the chunk length, so one short table of exp(j w m) per tone serves every chunk, and
// each chunk's sum is turned by its own exp(j w n0), computed directly (no recurrence drifts).
// The coefficients are the inverse Gram matrix times the projections: least squares over the
// exact terms, so a block that ends part way through a period is fitted without bias.

namespace {

constexpr int MAX_CHUNK = 512;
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

// Sum over m < n of x[m] exp(j w m), the table holding cos and sin of w m. Four partial sums
// each, so the products overlap.
std::complex<double> Correlate(const double* x, const double* c, const double* s, int n) {
    double ac[4] = {0.0, 0.0, 0.0, 0.0};
    double as[4] = {0.0, 0.0, 0.0, 0.0};
    int m = 0;
    for (; m + 4 <= n; m += 4) {
        for (int j = 0; j < 4; ++j) {
            ac[j] += x[m + j] * c[m + j];
            as[j] += x[m + j] * s[m + j];
        }
    }
    for (; m < n; ++m) {
        ac[0] += x[m] * c[m];
        as[0] += x[m] * s[m];
    }
    return {(ac[0] + ac[1]) + (ac[2] + ac[3]), (as[0] + as[1]) + (as[2] + as[3])};
}

// Coefficients `theta` = inverse x `b` (terms x terms); returns theta . b, the part of the sum
// of squares the fit explains.
double ApplyInverse(const double* inverse, const double* b, double* theta, int terms) {
    double explained = 0.0;
    for (int i = 0; i < terms; ++i) {
        double sum = 0.0;
        for (int j = 0; j < terms; ++j) {
            sum += inverse[i * terms + j] * b[j];
        }
        theta[i] = sum;
        explained += sum * b[i];
    }
    return explained;
}

}  // namespace

PhasorFitSetupResult PhasorFit::Configure(double sampleRate, std::span<const double> frequencies,
                                          int frames, int segments) {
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
    if (segments < 1 || frames / segments < terms ||
        std::min(lowest, spacing) * (seconds / segments) < 1.0) {
        return PhasorFitSetupResult::SegmentsTooShort;
    }

    tones_ = tones;
    terms_ = terms;
    segments_ = segments;
    tableLength_ = std::min(frames, MAX_CHUNK);
    segmentStart_.assign(static_cast<std::size_t>(segments + 1), 0);
    for (int s = 0; s <= segments; ++s) {
        segmentStart_[static_cast<std::size_t>(s)] =
            static_cast<int>(static_cast<long long>(s) * frames / segments);
    }
    chunks_.clear();
    for (int s = 0; s < segments; ++s) {
        const int end = segmentStart_[static_cast<std::size_t>(s + 1)];
        for (int start = segmentStart_[static_cast<std::size_t>(s)]; start < end;
             start += tableLength_) {
            chunks_.push_back({start, std::min(tableLength_, end - start), s});
        }
    }
    const std::size_t table = static_cast<std::size_t>(tones * tableLength_);
    tableCos_.assign(table, 0.0);
    tableSin_.assign(table, 0.0);
    chunkPhasor_.assign(chunks_.size() * static_cast<std::size_t>(tones), {});
    for (int k = 0; k < tones; ++k) {
        const double cyclesPerFrame = frequencies[static_cast<std::size_t>(k)] / sampleRate;
        for (int m = 0; m < tableLength_; ++m) {
            const std::complex<double> e = UnitPhasor(cyclesPerFrame, m);
            tableCos_[static_cast<std::size_t>(k * tableLength_ + m)] = e.real();
            tableSin_[static_cast<std::size_t>(k * tableLength_ + m)] = e.imag();
        }
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            chunkPhasor_[c * static_cast<std::size_t>(tones) + static_cast<std::size_t>(k)] =
                UnitPhasor(cyclesPerFrame, chunks_[c].start);
        }
    }

    // Gram matrices of the terms as Fit forms them, per segment and for the block.
    const std::size_t square = static_cast<std::size_t>(terms * terms);
    std::vector<double> segmentGram(square * static_cast<std::size_t>(segments), 0.0);
    std::vector<double> term(static_cast<std::size_t>(terms));
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        const Chunk& chunk = chunks_[c];
        double* gram = &segmentGram[square * static_cast<std::size_t>(chunk.segment)];
        for (int m = 0; m < chunk.length; ++m) {
            term[0] = 1.0;
            for (int k = 0; k < tones; ++k) {
                const std::size_t t = static_cast<std::size_t>(k * tableLength_ + m);
                const std::complex<double> e = chunkPhasor_[c * static_cast<std::size_t>(tones) +
                                                            static_cast<std::size_t>(k)] *
                                               std::complex<double>(tableCos_[t], tableSin_[t]);
                term[static_cast<std::size_t>(1 + 2 * k)] = e.real();
                term[static_cast<std::size_t>(2 + 2 * k)] = e.imag();
            }
            for (int i = 0; i < terms; ++i) {
                for (int j = 0; j < terms; ++j) {
                    gram[i * terms + j] +=
                        term[static_cast<std::size_t>(i)] * term[static_cast<std::size_t>(j)];
                }
            }
        }
    }
    std::vector<double> blockGram(square, 0.0);
    for (int s = 0; s < segments; ++s) {
        for (std::size_t i = 0; i < square; ++i) {
            blockGram[i] += segmentGram[square * static_cast<std::size_t>(s) + i];
        }
    }
    inverseGram_.assign(square, 0.0);
    segmentInverseGram_.assign(square * static_cast<std::size_t>(segments), 0.0);
    if (!(InvertGram(blockGram, terms, inverseGram_.data()) <= MAX_VARIANCE_INFLATION)) {
        return PhasorFitSetupResult::IllConditioned;
    }
    std::vector<double> gram(square);
    for (int s = 0; s < segments; ++s) {
        std::copy_n(segmentGram.begin() + static_cast<std::ptrdiff_t>(square * s), square,
                    gram.begin());
        if (!(InvertGram(gram, terms, &segmentInverseGram_[square * static_cast<std::size_t>(s)]) <=
              MAX_VARIANCE_INFLATION)) {
            return PhasorFitSetupResult::SegmentsTooShort;
        }
    }
    // Variance of A = a - j b per unit noise variance: the a and b diagonal elements.
    const auto diagonalPair = [terms](const double* inverse, int k) {
        const int a = 1 + 2 * k;
        const int b = 2 + 2 * k;
        return inverse[a * terms + a] + inverse[b * terms + b];
    };
    phasorVariance_.assign(static_cast<std::size_t>(tones), 0.0);
    segmentPhasorVariance_.assign(static_cast<std::size_t>(tones * segments), 0.0);
    for (int k = 0; k < tones; ++k) {
        phasorVariance_[static_cast<std::size_t>(k)] = diagonalPair(inverseGram_.data(), k);
        for (int s = 0; s < segments; ++s) {
            segmentPhasorVariance_[static_cast<std::size_t>(s * tones + k)] =
                diagonalPair(&segmentInverseGram_[square * static_cast<std::size_t>(s)], k);
        }
    }
    frames_ = frames;
    return PhasorFitSetupResult::Ok;
}

int PhasorFit::SegmentStart(int segment) const {
    return segmentStart_[static_cast<std::size_t>(segment)];
}

ChannelFit PhasorFit::MakeChannelFit() const {
    ChannelFit fit;
    fit.phasors.assign(static_cast<std::size_t>(tones_), {});
    fit.segmentPhasors.assign(static_cast<std::size_t>(tones_ * segments_), {});
    fit.segmentResidualVariance.assign(static_cast<std::size_t>(segments_), 0.0);
    // Each segment's projections, then the block's projections and coefficients.
    fit.segmentProjections.assign(static_cast<std::size_t>(terms_ * (segments_ + 2)), 0.0);
    return fit;
}

void PhasorFit::Fit(const std::int16_t* data, std::size_t offset, std::size_t stride,
                    ChannelFit& out) const {
    FitSamples(data, offset, stride, out);
}

void PhasorFit::Fit(const double* data, std::size_t offset, std::size_t stride,
                    ChannelFit& out) const {
    FitSamples(data, offset, stride, out);
}

template <typename Sample>
void PhasorFit::FitSamples(const Sample* data, std::size_t offset, std::size_t stride,
                           ChannelFit& out) const {
    std::fill(out.segmentProjections.begin(), out.segmentProjections.end(), 0.0);
    std::fill(out.segmentResidualVariance.begin(), out.segmentResidualVariance.end(), 0.0);
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    double x[MAX_CHUNK];
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        const Chunk& chunk = chunks_[c];
        const Sample* samples = data + offset + static_cast<std::size_t>(chunk.start) * stride;
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        double squares[4] = {0.0, 0.0, 0.0, 0.0};
        int m = 0;
        for (; m + 4 <= chunk.length; m += 4) {
            for (int j = 0; j < 4; ++j) {
                const double v =
                    static_cast<double>(samples[static_cast<std::size_t>(m + j) * stride]);
                x[m + j] = v;
                sum[j] += v;
                squares[j] += v * v;
            }
        }
        for (; m < chunk.length; ++m) {
            const double v = static_cast<double>(samples[static_cast<std::size_t>(m) * stride]);
            x[m] = v;
            sum[0] += v;
            squares[0] += v * v;
        }
        for (m = 0; m < chunk.length; ++m) {
            minimum = std::min(minimum, x[m]);
            maximum = std::max(maximum, x[m]);
        }
        double* projection =
            &out.segmentProjections[static_cast<std::size_t>(chunk.segment * terms_)];
        projection[0] += (sum[0] + sum[1]) + (sum[2] + sum[3]);
        out.segmentResidualVariance[static_cast<std::size_t>(chunk.segment)] +=
            (squares[0] + squares[1]) + (squares[2] + squares[3]);
        for (int k = 0; k < tones_; ++k) {
            const std::size_t t = static_cast<std::size_t>(k * tableLength_);
            const std::complex<double> q =
                chunkPhasor_[c * static_cast<std::size_t>(tones_) + static_cast<std::size_t>(k)] *
                Correlate(x, &tableCos_[t], &tableSin_[t], chunk.length);
            projection[1 + 2 * k] += q.real();
            projection[2 + 2 * k] += q.imag();
        }
    }
    out.minimum = minimum;
    out.maximum = maximum;
    Solve(out);
}

// From the segments' projections and sums of squares (held in segmentResidualVariance until
// here) to every phasor and residual.
void PhasorFit::Solve(ChannelFit& out) const {
    const std::size_t terms = static_cast<std::size_t>(terms_);
    const std::size_t square = terms * terms;
    double* block = &out.segmentProjections[terms * static_cast<std::size_t>(segments_)];
    double* theta = block + terms;
    std::fill(block, block + terms, 0.0);
    double sumSquares = 0.0;
    for (int s = 0; s < segments_; ++s) {
        const double* b = &out.segmentProjections[terms * static_cast<std::size_t>(s)];
        double& residual = out.segmentResidualVariance[static_cast<std::size_t>(s)];
        const double squares = residual;
        sumSquares += squares;
        for (std::size_t i = 0; i < terms; ++i) {
            block[i] += b[i];
        }
        const double explained = ApplyInverse(
            &segmentInverseGram_[square * static_cast<std::size_t>(s)], b, theta, terms_);
        const int length = SegmentStart(s + 1) - SegmentStart(s);
        residual = std::max(0.0, squares - explained) / std::max(1, length - terms_);
        for (int k = 0; k < tones_; ++k) {
            out.segmentPhasors[static_cast<std::size_t>(s * tones_ + k)] = {theta[1 + 2 * k],
                                                                            -theta[2 + 2 * k]};
        }
    }
    const double explained = ApplyInverse(inverseGram_.data(), block, theta, terms_);
    out.sumSquares = sumSquares;
    out.residualVariance = std::max(0.0, sumSquares - explained) / std::max(1, frames_ - terms_);
    out.dc = theta[0];
    for (int k = 0; k < tones_; ++k) {
        out.phasors[static_cast<std::size_t>(k)] = {theta[1 + 2 * k], -theta[2 + 2 * k]};
    }
}
