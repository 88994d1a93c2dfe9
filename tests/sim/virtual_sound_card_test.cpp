// The card's settable faults, its block-to-block state and rewiring between blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "sim/virtual_sound_card.h"

namespace {

std::vector<std::int16_t> Ramp(std::size_t frames) {
    std::vector<std::int16_t> played(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        played[2 * n] = played[2 * n + 1] = static_cast<std::int16_t>(n % 2000);
    }
    return played;
}

TEST(VirtualSoundCardTest, ShortedLeadsPassTheDriveUnchangedToBothInputs) {
    VirtualSoundCard card;
    card.SetDevice(DeviceUnderTest::Short());
    const auto played = Ramp(1000);
    std::vector<std::int16_t> captured(played.size());
    card.Process(played.data(), captured.data(), 1000);
    EXPECT_EQ(captured, played);
}

TEST(VirtualSoundCardTest, LatencyDelaysBothInputsAcrossBlockBoundaries) {
    CardImperfections faults;
    faults.latencyFrames = 700;
    VirtualSoundCard card(100.0, 44100, faults);
    card.SetDevice(DeviceUnderTest::Short());
    const auto played = Ramp(3000);
    std::vector<std::int16_t> captured(played.size());
    // Three blocks of unequal length: the delay line carries over.
    card.Process(played.data(), captured.data(), 500);
    card.Process(played.data() + 1000, captured.data() + 1000, 1200);
    card.Process(played.data() + 3400, captured.data() + 3400, 1300);
    for (std::size_t n = 0; n < 3000; ++n) {
        const std::int16_t expected = n < 700 ? 0 : played[2 * (n - 700)];
        ASSERT_EQ(captured[2 * n], expected) << n;
        ASSERT_EQ(captured[2 * n + 1], expected) << n;
    }
}

struct FaultCase {
    const char* name;
    CardImperfections faults;
    double drive;         // constant drive value
    double expectedLeft;  // with leads open
    double expectedRight;
};

TEST(VirtualSoundCardTest, EachFaultActsOnTheInputsAsSet) {
    auto with = [](auto set) {
        CardImperfections f;
        set(f);
        return f;
    };
    const FaultCase cases[] = {
        {"none", {}, 10000.0, 10000.0, 0.0},
        {"crosstalk -40 dB", with([](auto& f) { f.crosstalkDb = -40.0; }), 10000.0, 10000.0, 100.0},
        {"gain +6.0206 dB on the right", with([](auto& f) {
             f.gainMismatchDb = 6.0206;
             f.crosstalkDb = -20.0;
         }),
         10000.0, 10000.0, 2000.0},
        {"dc offset", with([](auto& f) { f.dcOffset = -25.0; }), 10000.0, 9975.0, -25.0},
        {"clipping", with([](auto& f) {
             f.dcOffset = 30000.0;
             f.quantize = true;
         }),
         10000.0, 32767.0, 30000.0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualSoundCard card(100.0, 44100, c.faults);
        const std::int16_t drive = static_cast<std::int16_t>(c.drive);
        const std::int16_t played[2] = {drive, drive};
        double captured[2];
        card.ProcessToDouble(played, captured, 1);
        EXPECT_NEAR(captured[0], c.expectedLeft, 0.01);
        EXPECT_NEAR(captured[1], c.expectedRight, 0.01);
    }
}

TEST(VirtualSoundCardTest, NoiseHasTheSetLevelAndRepeatsWithItsSeed) {
    CardImperfections faults;
    faults.noiseDbfs = -60.0;
    const std::size_t frames = 200000;
    std::vector<std::int16_t> silence(2 * frames, 0);
    std::vector<double> first(2 * frames), second(2 * frames);
    VirtualSoundCard(100.0, 44100, faults).ProcessToDouble(silence.data(), first.data(), frames);
    VirtualSoundCard(100.0, 44100, faults).ProcessToDouble(silence.data(), second.data(), frames);
    EXPECT_EQ(first, second);
    double power = 0.0;
    for (double v : first) {
        power += v * v;
    }
    const double rms = std::sqrt(power / static_cast<double>(first.size()));
    EXPECT_NEAR(rms, 32.768, 0.2);
}

TEST(VirtualSoundCardTest, RewiringTakesEffectAtTheNextBlockWithoutRinging) {
    VirtualSoundCard card;
    card.SetDevice(DeviceUnderTest::SeriesRL(5.0, 10e-3));
    const std::size_t frames = 4410;
    std::vector<std::int16_t> played(2 * frames), captured(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        played[2 * n] = played[2 * n + 1] = static_cast<std::int16_t>(
            16000.0 * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(n) / 44100));
    }
    card.Process(played.data(), captured.data(), frames);
    EXPECT_NE(captured[2 * (frames - 1) + 1], 0);
    card.SetDevice(DeviceUnderTest::Open());
    EXPECT_EQ(card.Device().kind, DeviceUnderTest::Kind::Open);
    card.Process(played.data(), captured.data(), frames);
    for (std::size_t n = 0; n < frames; ++n) {
        ASSERT_EQ(captured[2 * n + 1], 0) << n;
    }
    card.SetDevice(DeviceUnderTest::Short());
    card.Process(played.data(), captured.data(), frames);
    EXPECT_EQ(captured, played);
}

}  // namespace
