#pragma once

#include <cstddef>
#include <cstdint>

// Levels of one channel over a block, in dB relative to full scale (a 16-bit value of 32768):
// a full-scale square wave reads 0 dBFS peak and RMS, a full-scale sine 0 dBFS peak and
// -3.01 dBFS RMS. Silence reads -infinity.
struct LevelDbfs {
    double peakDbfs;
    double rmsDbfs;
};

// The levels of both channels of a block.
struct StereoLevels {
    LevelDbfs left;
    LevelDbfs right;
};

// Measures `frames` interleaved stereo frames (left value first). Allocates nothing: any thread.
StereoLevels MeasureStereoLevels(const std::int16_t* block, std::size_t frames);
