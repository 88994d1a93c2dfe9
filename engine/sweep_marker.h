#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The preamble that locates a sweep in a recording: a tapered linear chirp, played before the
// steps, which the analysis finds by normalised cross-correlation on the drive channel. Nothing
// is assumed about what comes before it (silence, noise, another signal).

inline constexpr double SWEEP_MARKER_SECONDS = 0.1;

// The chirp at `sampleRate` with peak `amplitude` (full scale = 1): 0.1 s from 1 kHz up to
// 0.3 x the rate (at most 12 kHz), a 10 ms raised-cosine fade at each end. Any thread.
std::vector<double> SweepMarker(double sampleRate, double amplitude);

// Where the marker was found.
struct MarkerMatch {
    bool found = false;
    std::int64_t frame = 0;  // first frame of the marker in the recording
    double score = 0.0;      // |normalised correlation| at that frame, 0 .. 1
};

// Finds the first place in one channel of interleaved `frames` (channel `channel` of
// `channels`) where `marker` fits with |normalised correlation| >= `threshold`, and returns the
// best-fitting frame within one marker length after it. Silence (below -90 dBFS over the
// marker's length) never matches. Allocates; any thread.
MarkerMatch FindSweepMarker(const double* frames, std::size_t frameCount, int channels, int channel,
                            const std::vector<double>& marker, double threshold = 0.5);
