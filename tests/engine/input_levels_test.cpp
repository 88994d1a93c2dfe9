// Peak and RMS levels of each input channel, in dB relative to full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine/input_levels.h"

namespace {

// Sine puts `cycles` whole periods into FRAMES frames, so at 10 cycles each period is 441 frames
// and at 100 cycles it is 44.1 frames, and every tone ends where it started.
constexpr double PI = 3.141592653589793;
constexpr std::size_t FRAMES = 4410;  // whole periods of the test tones

// One row of the table: a sample generator per channel and the peak and RMS levels expected from
// each.
struct Case {
    const char* name;
    std::function<std::int16_t(std::size_t frame)> left, right;
    LevelDbfs expectedLeft, expectedRight;
};

std::int16_t Silence(std::size_t) {
    return 0;
}

// Rounds to the nearest integer, so the amplitude must stay within the int16 range; an amplitude
// of 16384 peaks at exactly 16384.
std::int16_t Sine(double amplitude, double cycles, std::size_t frame) {
    return static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2.0 * PI * cycles * static_cast<double>(frame) / FRAMES)));
}

TEST(InputLevelsTest, PeakAndRmsOfEachChannel) {
    const double inf = std::numeric_limits<double>::infinity();
    // Full scale is 32768, which is why -32768 peaks at 0 dB. The square's mean square is (32768²
    // + 32767²) / 2, a hair under full scale, giving -0.000133 dB. A sine's RMS is 3.0103 dB under
    // its peak: 16384 is half scale, -6.0206 dB. The tones of 3276.8 and 327.68 are a tenth and a
    // hundredth of full scale, -20 and -40 dB.
    const Case cases[] = {
        {"silence", Silence, Silence, {-inf, -inf}, {-inf, -inf}},
        {"full-scale square on the left",
         [](std::size_t f) { return static_cast<std::int16_t>(f % 2 == 0 ? -32768 : 32767); },
         Silence,
         {0.0, -0.000133},
         {-inf, -inf}},
        {"half-scale sine on the right",
         Silence,
         [](std::size_t f) { return Sine(16384.0, 10.0, f); },
         {-inf, -inf},
         {-6.0206, -9.0309}},
        {"different tones on each side",
         [](std::size_t f) { return Sine(3276.8, 10.0, f); },
         [](std::size_t f) { return Sine(327.68, 100.0, f); },
         {-20.0, -23.0103},
         {-40.0, -43.0103}},
    };
    for (const Case& c : cases) {
        // Interleaved stereo: left samples at even indices, right samples at odd indices.
        std::vector<std::int16_t> block(2 * FRAMES);
        for (std::size_t f = 0; f < FRAMES; ++f) {
            block[2 * f] = c.left(f);
            block[2 * f + 1] = c.right(f);
        }
        const StereoLevels got = MeasureStereoLevels(block.data(), FRAMES);
        // Pairs each measured channel with its expected levels so one loop checks both channels.
        const LevelDbfs pairs[2][2] = {{got.left, c.expectedLeft}, {got.right, c.expectedRight}};
        for (const auto& [level, expected] : pairs) {
            for (const auto& [value, want] : {std::pair{level.peakDbfs, expected.peakDbfs},
                                              {level.rmsDbfs, expected.rmsDbfs}}) {
                // Silence gives -inf, which EXPECT_NEAR cannot compare, so it is checked for exact
                // equality.
                if (std::isinf(want)) {
                    EXPECT_EQ(value, want) << c.name;
                } else {
                    // A rounded sine of a few hundred units is 0.01 dB off its exact level.
                    EXPECT_NEAR(value, want, 0.02) << c.name;
                }
            }
        }
    }
}

}  // namespace
