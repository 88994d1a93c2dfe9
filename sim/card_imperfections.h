#pragma once

#include <cstdint>
#include <limits>

// The settable faults of the modelled sound card; each is off by default.
struct CardImperfections {
    // Right input gain relative to the left, in dB.
    double gainMismatchDb = 0.0;
    // Drive leaking into the sense channel, in dB relative to the drive; -inf is none.
    double crosstalkDb = -std::numeric_limits<double>::infinity();
    // White Gaussian noise on each input, RMS in dB relative to full scale (32768); -inf is none.
    double noiseDbfs = -std::numeric_limits<double>::infinity();
    // Round to 16-bit values and clip at full scale even on the double capture path.
    bool quantize = false;
    // Frames between a played frame and its capture; the first ones captured are silence.
    std::int32_t latencyFrames = 0;
    // Constant added to both inputs, in 16-bit sample units.
    double dcOffset = 0.0;
    // Seed of the noise generator, so runs repeat.
    std::uint32_t noiseSeed = 1;
};
