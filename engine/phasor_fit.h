#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Least-squares fit of a constant plus a cosine and a sine at each of a set of known frequencies
// over a block of samples: the complex amplitude (phasor) of each tone, unbiased whatever part
// of a period the block ends on. The block is also fitted in equal segments, whose scatter
// shows how steady the tones were within it.

inline constexpr double PHASOR_FIT_MIN_RATE = 8000.0;     // Hz
inline constexpr double PHASOR_FIT_MAX_RATE = 192000.0;   // Hz
inline constexpr double PHASOR_FIT_MIN_FREQUENCY = 10.0;  // Hz
inline constexpr double PHASOR_FIT_MAX_FRACTION = 0.45;   // highest tone / sample rate

// Why a fit could not be prepared.
enum class PhasorFitSetupResult : std::int32_t {
    Ok = 0,
    BadSampleRate,     // outside 8 000 .. 192 000 Hz
    NoTones,           // an empty set of frequencies
    BadFrequency,      // a tone below 10 Hz or above 0.45 x the sample rate
    BadFrames,         // no whole period of the lowest tone in the block, or fewer frames than
                       // the fit has unknowns
    TonesTooClose,     // two tones less than one bin (1 / block length) apart
    SegmentsTooShort,  // a segment holds no whole period of the lowest tone or the tones'
                       // spacing, or more segments than frames
    IllConditioned,    // the fit could not tell its terms apart (numerically)
};

// One channel's fit of one block. Sized by PhasorFit::MakeChannelFit; Fit reuses the storage.
struct ChannelFit {
    double dc = 0.0;
    // Per tone: A such that the tone is Re{A exp(j 2 pi f n / rate)}, n = 0 at the block start.
    std::vector<std::complex<double>> phasors;
    // Variance per sample of what the full fit leaves unexplained (noise, anything not a tone).
    double residualVariance = 0.0;
    // Per segment and tone, [segment * tones + tone]: the phasor with the same time origin.
    std::vector<std::complex<double>> segmentPhasors;
    // Per segment: the residual variance of that segment's own fit.
    std::vector<double> segmentResidualVariance;
    // The samples as read.
    double minimum = 0.0;
    double maximum = 0.0;
    double sumSquares = 0.0;

    // Working storage: projections of the samples on the terms, per segment.
    std::vector<double> segmentProjections;
};

class PhasorFit {
  public:
    // Precomputes the terms and the inverse of their Gram matrix for blocks of `frames` frames
    // at `sampleRate`, with `segments` equal segments; allocates. Control thread, before blocks.
    PhasorFitSetupResult Configure(double sampleRate, std::span<const double> frequencies,
                                   int frames, int segments = 1);

    bool Configured() const { return frames_ > 0; }
    int Frames() const { return frames_; }
    int Tones() const { return tones_; }
    int Segments() const { return segments_; }
    // First frame of `segment`; Segment(Segments()) is Frames(). Any thread.
    int SegmentStart(int segment) const;

    // Storage for one channel's fit; allocates. Control thread.
    ChannelFit MakeChannelFit() const;

    // Fits the samples data[offset + n * stride], n = 0 .. Frames() - 1, into `out` (made by
    // MakeChannelFit). Allocates nothing; any thread, one `out` per caller.
    void Fit(const std::int16_t* data, std::size_t offset, std::size_t stride,
             ChannelFit& out) const;
    void Fit(const double* data, std::size_t offset, std::size_t stride, ChannelFit& out) const;

    // Expected |error|^2 of the block's phasor of `tone` per unit of residual variance: the
    // phasor's variance is residualVariance x this, for white noise. Any thread.
    double PhasorVariance(int tone) const { return phasorVariance_[tone]; }
    // The same for a segment's phasor.
    double SegmentPhasorVariance(int segment, int tone) const {
        return segmentPhasorVariance_[segment * tones_ + tone];
    }

  private:
    struct Chunk {
        int start;
        int length;
        int segment;
    };

    template <typename Sample>
    void FitSamples(const Sample* data, std::size_t offset, std::size_t stride,
                    ChannelFit& out) const;
    void Solve(ChannelFit& out) const;

    int frames_ = 0;
    int tones_ = 0;
    int segments_ = 0;
    int terms_ = 0;        // 1 + 2 x tones
    int tableLength_ = 0;  // frames per chunk
    std::vector<int> segmentStart_;
    std::vector<Chunk> chunks_;
    // exp(j w m) for m within a chunk, per tone: [tone * tableLength + m].
    std::vector<double> tableCos_, tableSin_;
    // exp(j w n) at each chunk's first frame: [chunk * tones + tone].
    std::vector<std::complex<double>> chunkPhasor_;
    // Inverse Gram matrices, terms x terms: the block's, then each segment's.
    std::vector<double> inverseGram_;
    std::vector<double> segmentInverseGram_;
    std::vector<double> phasorVariance_;
    std::vector<double> segmentPhasorVariance_;
};
