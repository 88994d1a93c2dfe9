// The card's settable faults, its block-to-block state and rewiring between blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "sim/virtual_sound_card.h"
#include "tests/support/named_case.h"
#include "tests/support/test_signals.h"

namespace {

using qx_test::PrintTo;

// Interleaved stereo with the same value n % 2000 on both channels, so the values stay within
// int16 and repeat every 2000 frames.
std::vector<std::int16_t> Ramp(std::size_t frames) {
    std::vector<std::int16_t> played(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        played[2 * n] = played[2 * n + 1] = static_cast<std::int16_t>(n % 2000);
    }
    return played;
}

// `played` as captured `frames` later: silence first.
std::vector<std::int16_t> Delayed(const std::vector<std::int16_t>& played, std::size_t frames) {
    std::vector<std::int16_t> delayed(played.size(), 0);
    // This copies all but the last `frames` frames of `played`, shifted forward by 2 x frames
    // samples, and drops whatever would fall past the end; `frames` must not exceed the played
    // length.
    std::copy(played.begin(), played.end() - static_cast<long>(2 * frames),
              delayed.begin() + static_cast<long>(2 * frames));
    return delayed;
}

constexpr std::size_t kConverterDelay = VirtualSoundCard::kConverterDelayFrames;

// On a default card, the captured samples must equal the drive exactly, delayed only by the
// converter delay, with no scaling or rounding on either channel.
TEST(VirtualSoundCardTest, ShortedLeadsPassTheDriveUnchangedToBothInputs) {
    VirtualSoundCard card;
    card.SetDevice(DeviceUnderTest::Short());
    const auto played = Ramp(1000);
    std::vector<std::int16_t> captured(played.size());
    card.Process(played.data(), captured.data(), 1000);
    EXPECT_EQ(captured, Delayed(played, kConverterDelay));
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
    // Sample offsets are twice the frame offsets: the first block covers frames 0 to 499, the
    // second frames 500 to 1699 starting at sample 1000, and the third frames 1700 to 2999
    // starting at sample 3400.
    card.Process(played.data() + 1000, captured.data() + 1000, 1200);
    card.Process(played.data() + 3400, captured.data() + 3400, 1300);
    for (std::size_t n = 0; n < 3000; ++n) {
        // The total delay is the set latency plus the converter delay, and every frame before it
        // reads 0.
        const std::size_t delay = 700 + kConverterDelay;
        const std::int16_t expected = n < delay ? 0 : played[2 * (n - delay)];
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
    // The expected values follow from the dB settings. At -40 dB, crosstalk is 0.01 x 10000 = 100
    // on the right. A gain of +6.0206 dB is about x2, so -20 dB crosstalk gives 0.1 x 10000 x 2 =
    // 2000. A -25 offset gives 9975 and -25. With an offset of 30000, the left input's 40000
    // saturates at 32767.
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
        // Held long enough to come through the converters.
        const std::size_t frames = kConverterDelay + 1;
        const std::vector<std::int16_t> played(2 * frames, static_cast<std::int16_t>(c.drive));
        std::vector<double> captured(2 * frames);
        card.ProcessToDouble(played.data(), captured.data(), frames);
        // Only the last frame has passed the converter delay, and its left and right samples sit
        // at 2 x frames - 2 and 2 x frames - 1.
        EXPECT_NEAR(captured[2 * frames - 2], c.expectedLeft, 0.01);
        EXPECT_NEAR(captured[2 * frames - 1], c.expectedRight, 0.01);
    }
}

TEST(VirtualSoundCardTest, NoiseHasTheSetLevelAndRepeatsWithItsSeed) {
    CardImperfections faults;
    faults.noiseDbfs = -60.0;
    const std::size_t frames = 200000;
    std::vector<std::int16_t> silence(2 * frames, 0);
    std::vector<double> first(2 * frames), second(2 * frames);
    // Two freshly built cards with the same settings must give bit-identical noise.
    VirtualSoundCard(100.0, 44100, faults).ProcessToDouble(silence.data(), first.data(), frames);
    VirtualSoundCard(100.0, 44100, faults).ProcessToDouble(silence.data(), second.data(), frames);
    EXPECT_EQ(first, second);
    double power = 0.0;
    for (double v : first) {
        power += v * v;
    }
    const double rms = std::sqrt(power / static_cast<double>(first.size()));
    // -60 dBFS of a 32768 full scale is 32768 x 10^(-60/20) = 32.768 rms.
    EXPECT_NEAR(rms, 32.768, 0.2);
}

TEST(VirtualSoundCardTest, RewiringTakesEffectAtTheNextBlockWithoutRinging) {
    VirtualSoundCard card;
    card.SetDevice(DeviceUnderTest::SeriesRL(5.0, 10e-3));
    const std::size_t frames = 4410;
    const std::vector<std::int16_t> played =
        qx_test::PlayedTones(frames, {{16000.0, 2.0 * std::numbers::pi * 100.0 / 44100}}, true);
    std::vector<std::int16_t> captured(2 * frames);
    card.Process(played.data(), captured.data(), frames);
    // With the coil connected, the right input still carries signal at the block's last frame.
    EXPECT_NE(captured[2 * (frames - 1) + 1], 0);
    card.SetDevice(DeviceUnderTest::Open());
    EXPECT_EQ(card.Device().kind, DeviceUnderTest::Kind::Open);
    // After the switch to open, every right sample of the next block must be exactly 0, so no
    // decaying coil current carries over from the previous block.
    card.Process(played.data(), captured.data(), frames);
    for (std::size_t n = 0; n < frames; ++n) {
        ASSERT_EQ(captured[2 * n + 1], 0) << n;
    }
    card.SetDevice(DeviceUnderTest::Short());
    card.Process(played.data(), captured.data(), frames);
    // The drive played kConverterDelay frames earlier: the end of the last block first.
    std::vector<std::int16_t> expected(played.end() - 2 * kConverterDelay, played.end());
    expected.insert(expected.end(), played.begin(), played.end() - 2 * kConverterDelay);
    EXPECT_EQ(captured, expected);
}

}  // namespace

namespace {

struct RewiringCase {
    const char* name;
    DeviceUnderTest device;
    // The sense voltage of the component connected at rest at t0 to a drive A sin(w t) through R
    // serial, at t (seconds): the steady state and the decay of its opposite from t0.
    double (*sense)(double amplitude, double omega, double t0, double t);
};

// The sense functions and the card in the test share this value, so they must match.
constexpr double kSeriesR = 100.0;

// 5 ohm + 100 mH: the coil's current starts at 0.
double CoilSense(double a, double w, double t0, double t) {
    const double r = 5.0 + kSeriesR, l = 0.1;
    // The drive A sin(w t) is the real part of -jA e^(j w t); dividing it by the loop impedance r
    // + j w L gives the steady current phasor.
    const std::complex<double> current = std::complex<double>(0.0, -a) / std::complex(r, w * l);
    auto steady = [&](double at) { return (current * std::polar(1.0, w * at)).real(); };
    // The current is 0 at t0, so the steady value at t0 is subtracted and decays with L / r = 0.1
    // / 105, about 0.95 ms; multiplying by R serial turns the current into the sense voltage.
    return kSeriesR * (steady(t) - steady(t0) * std::exp(-(t - t0) * r / l));
}

// 2 ohm + 10 uF: the capacitor's voltage starts at 0.
double CapacitorSense(double a, double w, double t0, double t) {
    const double r = 2.0 + kSeriesR, c = 10e-6;
    // The capacitor's reactance is -j / (w C), and `voltage` is its share of the drive in the
    // divider with r.
    const std::complex<double> reactance(0.0, -1.0 / (w * c));
    const std::complex<double> voltage =
        std::complex<double>(0.0, -a) * reactance / (r + reactance);
    auto steady = [&](double at) { return (voltage * std::polar(1.0, w * at)).real(); };
    // The capacitor's voltage is 0 at t0, and the difference decays with r C = 102 x 10 uF = 1.02
    // ms.
    const double capacitor = steady(t) - steady(t0) * std::exp(-(t - t0) / (r * c));
    // The loop current is the drive minus the capacitor's voltage, divided by the whole loop
    // resistance; R serial times that current is the sense voltage.
    return kSeriesR * (a * std::sin(w * t) - capacitor) / r;
}

class RewiringTest : public ::testing::TestWithParam<RewiringCase> {};

// A component connected while a tone plays starts uncharged, and the sense follows the circuit's
// own transient and nothing else: within the rounding of the played values.
TEST_P(RewiringTest, ConnectsTheComponentAtRestWithOnlyItsOwnTransient) {
    constexpr int kRate = 44100;
    constexpr double kAmplitude = 16000.0;
    // At 44100 Hz, a 441 Hz tone gives exactly 100 frames per period.
    const double omega = 2.0 * std::numbers::pi * 441.0;
    // A first block of 1234 frames is not a whole number of periods, so the component is connected
    // part way through a cycle.
    const std::size_t before = 1234, after = 600;
    const std::vector<std::int16_t> played =
        qx_test::PlayedTones(before + after, {{kAmplitude, omega / kRate}});
    std::vector<double> captured(played.size());
    VirtualSoundCard card(kSeriesR, kRate);
    card.ProcessToDouble(played.data(), captured.data(), before);
    card.SetDevice(GetParam().device);
    card.ProcessToDouble(played.data() + 2 * before, captured.data() + 2 * before, after);
    // Frame n shows the circuit at n - kConverterDelay; the block that takes the component up
    // starts it one frame before its first.
    const double t0 = (static_cast<double>(before) - kConverterDelay - 1.0) / kRate;
    for (std::size_t n = 0; n < before + after; ++n) {
        const double t = (static_cast<double>(n) - kConverterDelay) / kRate;
        // The test requires the default card's leads to be open during the first block, so the
        // right input reads 0 there.
        const double expected = n < before ? 0.0 : GetParam().sense(kAmplitude, omega, t0, t);
        // Only the right channel, the sense, is compared.
        ASSERT_NEAR(captured[2 * n + 1], expected, 1.5) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Components, RewiringTest,
    ::testing::Values(RewiringCase{"Coil", DeviceUnderTest::SeriesRL(5.0, 0.1), CoilSense},
                      RewiringCase{"Capacitor", DeviceUnderTest::SeriesRC(2.0, 10e-6),
                                   CapacitorSense}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
