/*
 * Generates the chirp that locates a sweep and searches a recording for it. SweepMarker builds the
 * tapered linear chirp sample by sample. FindSweepMarker correlates one channel with the chirp
 * through FFT blocks and normalises each position by the signal's energy there. It returns the
 * best position within one marker length of the first position that reaches the threshold.
 */
#include "engine/sweep_marker.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "engine/fft.h"

namespace {

constexpr double kFadeSeconds = 0.010;
constexpr double kLowHz = 1000.0;
constexpr double kHighFraction = 0.3;
constexpr double kHighestHz = 12000.0;
// Mean square over the marker's length below which a stretch counts as silence (-90 dBFS).
constexpr double kSilentMeanSquare = 1e-9;

}  // namespace

std::vector<double> SweepMarker(double sampleRate, double amplitude) {
    // At 48000 Hz: 4800 samples, high = min(14400, 12000) = 12000 Hz, so the chirp rises at 110000
    // Hz per second.
    const auto length = static_cast<std::size_t>(std::lround(SWEEP_MARKER_SECONDS * sampleRate));
    const double high = std::min(kHighFraction * sampleRate, kHighestHz);
    const double duration = static_cast<double>(length) / sampleRate;
    const double sweepRate = (high - kLowHz) / duration;  // Hz per second
    const double fade = kFadeSeconds * sampleRate;
    std::vector<double> marker(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        // The phase is the integral of the instantaneous frequency kLowHz + sweepRate * t, so the
        // frequency rises linearly.
        const double phase = 2.0 * std::numbers::pi * (kLowHz * t + 0.5 * sweepRate * t * t);
        // Distance to the nearer end; at 48000 Hz the raised-cosine fade spans 480 samples at each
        // end.
        const double edge = std::min(static_cast<double>(n), static_cast<double>(length - 1 - n));
        const double taper =
            edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
        marker[n] = amplitude * taper * std::sin(phase);
    }
    return marker;
}

// Overlap-save correlation of the channel with the marker, block by block, stopping at the
// first block that holds a match; the normalising energy of each position comes from running
// sums within the block, so long recordings need no memory beyond one block.
MarkerMatch FindSweepMarker(const double* frames, std::size_t frameCount, int channels, int channel,
                            const std::vector<double>& marker, double threshold) {
    MarkerMatch match;
    const std::size_t length = marker.size();
    if (length == 0 || frameCount < length || channels < 1 || channel < 0 || channel >= channels) {
        return match;
    }
    double markerEnergy = 0.0;
    for (double m : marker) {
        markerEnergy += m * m;
    }
    if (markerEnergy <= 0.0) {
        return match;
    }
    const Fft fft(FftSizeFor(4 * length));
    const std::size_t size = fft.Size();
    // Circular correlation of a size-point block with the zero-padded marker is free of
    // wrap-around only for the first size - length + 1 lags, so consecutive blocks start that far
    // apart.
    const std::size_t hop = size - length + 1;  // positions that one block evaluates
    std::vector<std::complex<double>> markerSpectrum(size);
    for (std::size_t j = 0; j < length; ++j) {
        markerSpectrum[j] = marker[j];
    }
    fft.Forward(markerSpectrum.data());
    for (auto& v : markerSpectrum) {
        // Conjugating the marker's spectrum makes the product a correlation rather than a
        // convolution.
        v = std::conj(v);
    }

    const std::size_t stride = static_cast<std::size_t>(channels);
    auto sample = [&](std::size_t frame) {
        // Frames past the end read as zero, which pads the last block.
        return frame < frameCount ? frames[frame * stride + static_cast<std::size_t>(channel)]
                                  : 0.0;
    };
    const std::size_t lastPosition = frameCount - length;  // inclusive
    std::vector<std::complex<double>> block(size);
    std::vector<double> runningEnergy(size + 1);
    bool armed = false;
    std::size_t searchEnd = 0;  // with `armed`: positions up to here may still beat the best
    for (std::size_t first = 0; first <= lastPosition; first += hop) {
        for (std::size_t i = 0; i < size; ++i) {
            const double x = sample(first + i);
            block[i] = x;
            // Prefix sums of squares: a position's window energy is the difference of two entries,
            // and k + length never exceeds size because k < hop.
            runningEnergy[i + 1] = runningEnergy[i] + x * x;
        }
        fft.Forward(block.data());
        for (std::size_t i = 0; i < size; ++i) {
            block[i] *= markerSpectrum[i];
        }
        fft.Inverse(block.data());
        const std::size_t count = std::min(hop, lastPosition - first + 1);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t position = first + k;
            if (armed && position > searchEnd) {
                return match;
            }
            const double energy = runningEnergy[k + length] - runningEnergy[k];
            // With a 4800-sample marker, windows whose total energy is at or below 4.8e-6 are
            // skipped, which also keeps the score's denominator away from zero.
            if (energy <= kSilentMeanSquare * static_cast<double>(length)) {
                continue;
            }
            // By the Cauchy-Schwarz inequality this is at most 1; the clamp below absorbs
            // rounding.
            const double score = std::abs(block[k].real()) / std::sqrt(markerEnergy * energy);
            if (!armed && score >= threshold) {
                armed = true;
                // The first crossing fixes the search span: positions up to one marker length
                // after it may still beat the best, and the first position past that span ends the
                // search.
                searchEnd = position + length;
            }
            if (armed && score > match.score) {
                match.found = true;
                match.score = std::min(score, 1.0);
                match.frame = static_cast<std::int64_t>(position);
            }
        }
    }
    return match;
}
