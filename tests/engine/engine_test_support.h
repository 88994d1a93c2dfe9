#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/block_analysis.h"
#include "engine/display_values.h"
#include "engine/measurement_state.h"
#include "engine/signal_math.h"
#include "engine/tone_generator.h"

namespace qx_test {

inline constexpr int SAMPLE_RATE = 44100;
inline constexpr int FRAMES = 16250;
inline constexpr int BLOCK_VALUES = 2 * FRAMES;
inline constexpr double PI = 3.141592653589793;

using Block = std::vector<std::int16_t>;

// Counts refresh requests; the engine calls it on the analysing thread.
class CountingRefresh : public RefreshTarget {
  public:
    void RequestRefresh() override { ++count; }
    int count = 0;
};

// The engine's process-wide records start from program-start state for every test, with a
// display attached and full blocks.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMeasurementState();
        generatorState = GeneratorState{};
        AttachDisplay(&display, &refresh);
        measurementState.blockSampleCount.store(BLOCK_VALUES);
    }
    void TearDown() override { ResetMeasurementState(); }

    // Starts a measurement at R serial 100 ohm, 100/500 Hz in `mode`.
    static void Start(MeasureMode mode, double f1 = 100.0, double f2 = 500.0) {
        SetMode(mode);
        ASSERT_TRUE(BeginMeasurement(100.0, f1, f2, SAMPLE_RATE));
    }

    DisplayValues display;
    CountingRefresh refresh;
};

// One tone of a stereo block: amplitude on each channel and the right channel's phase lead.
struct Tone {
    double frequency;
    double leftAmplitude;
    double rightAmplitude;
    double rightPhase = 0.0;
};

// A block of tones starting at frame `firstFrame`, values rounded to the nearest integer.
inline Block MakeBlock(const std::vector<Tone>& tones, long firstFrame = 0) {
    Block block(BLOCK_VALUES);
    for (int n = 0; n < FRAMES; ++n) {
        const double t = static_cast<double>(firstFrame + n) / SAMPLE_RATE;
        double left = 0.0;
        double right = 0.0;
        for (const Tone& tone : tones) {
            const double phase = 2.0 * PI * tone.frequency * t;
            left += tone.leftAmplitude * std::sin(phase);
            right += tone.rightAmplitude * std::sin(phase + tone.rightPhase);
        }
        block[static_cast<std::size_t>(2 * n)] = static_cast<std::int16_t>(std::lround(left));
        block[static_cast<std::size_t>(2 * n + 1)] = static_cast<std::int16_t>(std::lround(right));
    }
    return block;
}

// Both channels carry the left channel of `source`, divided by 2^leftShift and 2^rightShift.
// The source values are first rounded to a multiple of the larger divisor, so the channels, and
// every resonator output, stand in an exact power-of-two ratio.
inline Block ScaledChannels(const Block& source, int leftShift, int rightShift) {
    const int step = 1 << std::max(leftShift, rightShift);
    Block block(source.size());
    for (std::size_t i = 0; i + 1 < source.size(); i += 2) {
        const int base = source[i] / step * step;
        block[i] = static_cast<std::int16_t>(base / (1 << leftShift));
        block[i + 1] = static_cast<std::int16_t>(base / (1 << rightShift));
    }
    return block;
}

// Drive, device and sense levels of a device Z in series with R serial, driven by |V| = 1.
struct IdealLevels {
    double drive, dut, sense;
};

inline IdealLevels LevelsFor(std::complex<double> z, double seriesResistance) {
    const std::complex<double> total = seriesResistance + z;
    return {1.0, std::abs(z / total), std::abs(seriesResistance / total)};
}

inline std::complex<double> SeriesRL(double r, double l, double f) {
    return {r, 2.0 * PI * f * l};
}

// Block `index` of a continuous signal from a device of 30 ohm + 50 mH driven through R serial
// 100 ohm at 100 and 500 Hz: the drive on the left, the sense from the analytic response
// Rs / (Rs + Z) on the right, so the channels differ at each tone.
inline Block RlDeviceBlock(int index) {
    std::vector<Tone> tones;
    for (const double f : {100.0, 500.0}) {
        const std::complex<double> h = 100.0 / (100.0 + SeriesRL(30.0, 0.05, f));
        tones.push_back({f, 12000.0, 12000.0 * std::abs(h), std::arg(h)});
    }
    return MakeBlock(tones, static_cast<long>(index) * FRAMES);
}

inline std::complex<double> SeriesRC(double r, double c, double f) {
    return {r, -1.0 / (2.0 * PI * f * c)};
}

}  // namespace qx_test
