#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Least-squares fit of a constant plus a cosine and a sine at each of a set of known frequencies
// over a block of samples: the complex amplitude (phasor) of each tone, unbiased whatever part
// of a period the block ends on. The block is also fitted in equal segments, whose scatter
// shows how steady the tones were within it, and each segment in parts picked from all over
// it, whose scatter measures the noise. Sums run in single precision within chunks of 128
// frames and in double beyond: about 1e-7 of the signal, below any 16-bit input's noise.

inline constexpr double PHASOR_FIT_MIN_RATE = 8000.0;     // Hz
inline constexpr double PHASOR_FIT_MAX_RATE = 192000.0;   // Hz
inline constexpr double PHASOR_FIT_MIN_FREQUENCY = 10.0;  // Hz
inline constexpr double PHASOR_FIT_MAX_FRACTION = 0.45;   // highest tone / sample rate
inline constexpr int PHASOR_FIT_MAX_SEGMENTS = 64;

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
                       // spacing, or more than 64 segments
    IllConditioned,    // the fit could not tell its terms apart (numerically)
};

// One channel's fit of one block. Sized by PhasorFit::MakeChannelFit; Fit reuses the storage.
struct ChannelFit {
    double dc = 0.0;
    // Per tone: A such that the tone is Re{A exp(j 2 pi f n / rate)}, n = 0 at the block start.
    std::vector<std::complex<double>> phasors;
    // Per segment and tone, [segment * tones + tone]: the phasor with the same time origin.
    std::vector<std::complex<double>> segmentPhasors;
    // The same per part of each segment, [(segment * parts + part) * tones + tone]: the parts
    // of a segment are short stretches picked from all over it, so their spread is the noise.
    std::vector<std::complex<double>> partPhasors;
    // The samples as read.
    double minimum = 0.0;
    double maximum = 0.0;
    double sumSquares = 0.0;

    // Working storage: projections of the samples on the terms, per part of each segment.
    std::vector<double> projections;
};

class PhasorFit {
  public:
    // Precomputes the terms and the inverse of their Gram matrices for blocks of `frames`
    // frames at `sampleRate`, with `segments` (at most 64) equal segments, each dealt into up
    // to `parts` parts (fewer when a segment is short); allocates. Control thread, before
    // blocks.
    PhasorFitSetupResult Configure(double sampleRate, std::span<const double> frequencies,
                                   int frames, int segments = 1, int parts = 4);

    bool Configured() const { return frames_ > 0; }
    int Frames() const { return frames_; }
    int Tones() const { return tones_; }
    int Segments() const { return segments_; }
    int Parts() const { return parts_; }
    // First frame of `segment`; SegmentStart(Segments()) is Frames(). Any thread.
    int SegmentStart(int segment) const;

    // Storage for one channel's fit; allocates. Control thread.
    ChannelFit MakeChannelFit() const;

    // Fits the samples data[offset + n * stride], n = 0 .. Frames() - 1, into `out` (made by
    // MakeChannelFit). Allocates nothing; any thread, one `out` per caller.
    void Fit(const std::int16_t* data, std::size_t offset, std::size_t stride,
             ChannelFit& out) const;
    void Fit(const double* data, std::size_t offset, std::size_t stride, ChannelFit& out) const;
    // Fits both channels of interleaved stereo frames (data[2 n] into `first`, data[2 n + 1]
    // into `second`) in one pass over the block. Allocates nothing; any thread.
    void FitStereo(const std::int16_t* data, ChannelFit& first, ChannelFit& second) const;
    void FitStereo(const double* data, ChannelFit& first, ChannelFit& second) const;

    // Expected |error|^2 of the block's phasor of `tone` per unit variance of white noise on
    // the samples. Any thread.
    double PhasorVariance(int tone) const { return phasorVariance_[tone]; }
    // The same for a segment's phasor.
    double SegmentPhasorVariance(int segment, int tone) const {
        return segmentPhasorVariance_[segment * tones_ + tone];
    }
    // The same for a part's phasor.
    double PartPhasorVariance(int segment, int part, int tone) const {
        return partPhasorVariance_[(segment * parts_ + part) * tones_ + tone];
    }

    // The noise near `tone` in `fit`, as the variance per sample of white noise that would
    // scatter the phasors as much: from the spread of each segment's parts, the median over
    // the segments, so a change within one segment does not count. Multiply by PhasorVariance
    // for the block's phasor. 0 with fewer than two parts. Allocates nothing; any thread.
    double NoiseVariance(const ChannelFit& fit, int tone) const;

  private:
    struct Chunk {
        int start;
        int length;
        int segment;
        int cell;  // segment * parts + part
    };

    template <int Channels, typename Sample>
    void FitSamples(const Sample* data, std::size_t offset, std::size_t stride,
                    ChannelFit* const (&out)[Channels]) const;
    void Solve(ChannelFit& out) const;
    bool DealAndInvertParts(const std::vector<double>& chunkGram);

    int frames_ = 0;
    int tones_ = 0;
    int segments_ = 0;
    int parts_ = 0;
    int terms_ = 0;        // 1 + 2 x tones
    int tableLength_ = 0;  // frames per chunk
    std::vector<int> segmentStart_;
    std::vector<Chunk> chunks_;
    // exp(j w m) for m within a chunk, per tone, single precision: [tone * tableLength + m];
    // and with each value twice, for two interleaved channels: [tone * 2 length + 2 m + c].
    std::vector<float> tableCos_, tableSin_;
    std::vector<float> tableCos2_, tableSin2_;
    // exp(j w n) at each chunk's first frame: [chunk * tones + tone].
    std::vector<std::complex<double>> chunkPhasor_;
    // Inverse Gram matrices, terms x terms: the block's, each segment's, each part's.
    std::vector<double> inverseGram_;
    std::vector<double> segmentInverseGram_;
    std::vector<double> partInverseGram_;
    std::vector<double> phasorVariance_;
    std::vector<double> segmentPhasorVariance_;
    std::vector<double> partPhasorVariance_;
};
