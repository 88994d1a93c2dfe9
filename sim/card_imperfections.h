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
    // Frames between a played frame and its capture, on top of the converters' fixed delay; the
    // first ones captured are silence.
    std::int32_t latencyFrames = 0;
    // Constant added to both inputs, in 16-bit sample units.
    double dcOffset = 0.0;
    // Seed of the noise generator, so runs repeat.
    std::uint32_t noiseSeed = 1;

    // Phase mismatch: the right input samples this many frames later than the left (fractions
    // too, band-limited); a negative value delays the left input instead.
    double rightDelayFrames = 0.0;
    // Input impedance of each input: a resistance (ohm; +inf is none) with a capacitance across
    // it (farad). The right one loads the junction (R serial parallel to it), the left one the
    // line output.
    double leftInputOhm = std::numeric_limits<double>::infinity();
    double leftInputFarad = 0.0;
    double rightInputOhm = std::numeric_limits<double>::infinity();
    double rightInputFarad = 0.0;
    // Output resistance of the line output, ohm: with the loads above, the drive level then
    // depends on the device.
    double outputOhm = 0.0;

    // A card as found on a desk: 0.2 dB gain and 1.3 frames phase mismatch, -70 dB crosstalk,
    // -85 dBFS noise, 20 kohm inputs, 100 ohm line output, 16-bit values.
    static CardImperfections Realistic();
};
