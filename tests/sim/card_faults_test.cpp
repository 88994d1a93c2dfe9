// The faults a vector correction must remove, by what arrives at the inputs: phase mismatch,
// the inputs' loading and the line output's resistance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "sim/virtual_sound_card.h"
#include "tests/support/named_case.h"
#include "tests/support/test_signals.h"

namespace {

using qx_test::PrintTo;

using Complex = std::complex<double>;

// 48000 / 1000 gives exactly 48 frames a period, so the capture windows below hold whole periods.
constexpr int kRate = 48000;
constexpr double kTone = 1000.0;  // 48 frames a period
// Phase advance of the tone per frame: 2π / 48 rad.
constexpr double kTheta = 2.0 * std::numbers::pi * kTone / kRate;

// Two impedances in parallel, product over sum.
Complex Parallel(Complex a, Complex b) {
    return a * b / (a + b);
}

// What each input captures per unit of a played 1 kHz tone, measured over whole periods once
// the circuit has settled, with the converters' common delay taken out.
struct Captured {
    Complex left, right;
};
Captured PlayTone(VirtualSoundCard& card) {
    // 4800 frames of settling, then 4800 more, which is exactly 100 periods, so the
    // single-frequency sums see whole periods.
    const std::size_t settle = kRate / 10, window = kRate / 10, frames = settle + window;
    const std::vector<std::int16_t> played = qx_test::PlayedTones(frames, {{20000.0, kTheta}});
    std::vector<double> captured(2 * frames);
    card.ProcessToDouble(played.data(), captured.data(), frames);
    Complex drive, left, right;
    for (std::size_t n = settle; n < frames; ++n) {
        // Multiplying by e^(-jθn) and summing picks out the 1 kHz component of each channel.
        const Complex turn = std::polar(1.0, -kTheta * static_cast<double>(n));
        drive += static_cast<double>(played[2 * n]) * turn;
        left += captured[2 * n] * turn;
        right += captured[2 * n + 1] * turn;
    }
    // The captures arrive kConverterDelayFrames late; turning them forward by that phase leaves
    // only the faults' own phase.
    const Complex undelay = std::polar(1.0, kTheta * VirtualSoundCard::kConverterDelayFrames);
    // Dividing by the played tone's sum gives each input per unit played, whatever the amplitude.
    return {left / drive * undelay, right / drive * undelay};
}

struct FaultCase {
    std::string name;
    CardImperfections faults;
    DeviceUnderTest device;
    double seriesResistance;
    Complex left, right;  // per unit played, by the circuit's plain arithmetic
};

class CardFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CardFaultTest, ArrivesAtTheInputsAsTheCircuitSays) {
    const FaultCase& c = GetParam();
    VirtualSoundCard card(c.seriesResistance, kRate, c.faults);
    card.SetDevice(c.device);
    const Captured captured = PlayTone(card);
    // The relative 1e-6 bound has 1e-12 added, so an expected zero, such as an input across open
    // leads, still has a bound.
    EXPECT_LT(std::abs(captured.left - c.left), 1e-6 * std::abs(c.left) + 1e-12)
        << captured.left << " vs " << c.left;
    EXPECT_LT(std::abs(captured.right - c.right), 1e-6 * std::abs(c.right) + 1e-12)
        << captured.right << " vs " << c.right;
}

// Only these five fields are set; every other fault keeps its default.
CardImperfections With(double rightDelay, double leftOhm, double rightOhm, double rightFarad,
                       double outputOhm) {
    CardImperfections f;
    f.rightDelayFrames = rightDelay;
    f.leftInputOhm = leftOhm;
    f.rightInputOhm = rightOhm;
    f.rightInputFarad = rightFarad;
    f.outputOhm = outputOhm;
    return f;
}

// An infinite input resistance, used where an input is not to load the circuit.
constexpr double kNone = std::numeric_limits<double>::infinity();

// A delay of d frames turns the tone back by d * theta.
Complex Late(double frames) {
    // Late(0.25) turns the tone back by 0.25·2π/48 rad, about 1.9 degrees.
    return std::polar(1.0, -kTheta * frames);
}

const Complex kOmegaJ(0.0, 2.0 * std::numbers::pi * kTone);
// 10 mH at 1 kHz is j62.8 ohm.
const Complex kCoil = 5.0 + kOmegaJ * 10e-3;  // 5 ohm + 10 mH at 1 kHz
// 20 kohm with 1 nF across it at 1 kHz.
const Complex kInputWithCapacitance = 1.0 / (1.0 / 20e3 + kOmegaJ * 1e-9);

// Each expected value comes from dividers. Into shorted leads, 600 ohm of output ahead of 100 ohm
// gives 100/700 at both inputs. With open leads and only the left input loading, 20 kohm after 100
// ohm gives 20e3/20.1e3 on the left and 0 on the right. A negative right delay appears as the left
// input late by half a frame.
INSTANTIATE_TEST_SUITE_P(
    Faults, CardFaultTest,
    ::testing::Values(FaultCase{"RightQuarterFrameLate", With(0.25, kNone, kNone, 0.0, 0.0),
                                DeviceUnderTest::Short(), 100.0, 1.0, Late(0.25)},
                      FaultCase{"RightTwoFramesAndAHalfLate", With(2.7, kNone, kNone, 0.0, 0.0),
                                DeviceUnderTest::Short(), 100.0, 1.0, Late(2.7)},
                      FaultCase{"LeftHalfAFrameLate", With(-0.5, kNone, kNone, 0.0, 0.0),
                                DeviceUnderTest::Short(), 100.0, Late(0.5), 1.0},
                      FaultCase{"LateRightInputBehindACoil", With(0.6, kNone, kNone, 0.0, 0.0),
                                DeviceUnderTest::SeriesRL(5.0, 10e-3), 10.0, 1.0,
                                10.0 / (10.0 + kCoil) * Late(0.6)},
                      FaultCase{"RightInputLoadsTheJunction", With(0.0, kNone, 20e3, 0.0, 0.0),
                                DeviceUnderTest::Resistor(100.0), 100.0, 1.0,
                                Parallel(100.0, 20e3) / (100.0 + Parallel(100.0, 20e3))},
                      FaultCase{"RightInputWithCapacitance", With(0.0, kNone, 20e3, 1e-9, 0.0),
                                DeviceUnderTest::Resistor(10e3), 10e3, 1.0,
                                Parallel(10e3, kInputWithCapacitance) /
                                    (10e3 + Parallel(10e3, kInputWithCapacitance))},
                      FaultCase{"LineOutputIntoShortedLeads", With(0.0, kNone, kNone, 0.0, 600.0),
                                DeviceUnderTest::Short(), 100.0, 100.0 / 700.0, 100.0 / 700.0},
                      FaultCase{"LineOutputIntoLeftInputOnly", With(0.0, 20e3, kNone, 0.0, 100.0),
                                DeviceUnderTest::Open(), 100.0, 20e3 / 20.1e3, 0.0},
                      FaultCase{"LineOutputIntoBothInputsAndResistor",
                                With(0.0, 20e3, 20e3, 0.0, 100.0), DeviceUnderTest::Resistor(100.0),
                                100.0,
                                Parallel(20e3, 100.0 + Parallel(100.0, 20e3)) /
                                    (100.0 + Parallel(20e3, 100.0 + Parallel(100.0, 20e3))),
                                Parallel(20e3, 100.0 + Parallel(100.0, 20e3)) /
                                    (100.0 + Parallel(20e3, 100.0 + Parallel(100.0, 20e3))) *
                                    Parallel(100.0, 20e3) / (100.0 + Parallel(100.0, 20e3))},
                      FaultCase{"DriveLevelFollowsTheCoil", With(0.0, kNone, kNone, 0.0, 100.0),
                                DeviceUnderTest::SeriesRL(5.0, 10e-3), 10.0,
                                (kCoil + 10.0) / (100.0 + kCoil + 10.0),
                                10.0 / (100.0 + kCoil + 10.0)}),
    [](const auto& param) { return param.param.name; });

// Cutting the stream into blocks of any length changes nothing: the circuit, the fractional
// and whole delays, the latency and the noise all carry their state across.
TEST(CardFaultStateTest, BlocksOfAnyLengthGiveTheSameCapture) {
    // Latency and input capacitance are added to the realistic faults, so that the state carried
    // between blocks includes them.
    CardImperfections faults = CardImperfections::Realistic();
    faults.latencyFrames = 300;
    faults.rightInputFarad = 220e-12;
    const std::size_t frames = 20000;
    const std::vector<std::int16_t> played =
        qx_test::PlayedTones(frames, {{15000.0, 0.031}, {8000.0, 2.2}});
    auto capture = [&](const std::vector<std::size_t>& blocks) {
        VirtualSoundCard card(100.0, 44100, faults);
        card.SetDevice(DeviceUnderTest::SeriesRL(5.0, 10e-3));
        std::vector<double> captured(2 * frames);
        std::size_t done = 0;
        for (std::size_t i = 0; done < frames; ++i) {
            // Block lengths repeat in turn, and the last block is cut to the frames that remain.
            const std::size_t count = std::min(blocks[i % blocks.size()], frames - done);
            card.ProcessToDouble(played.data() + 2 * done, captured.data() + 2 * done, count);
            done += count;
        }
        return captured;
    };
    const std::vector<double> whole = capture({frames});
    // Exact equality of doubles, not a tolerance: splitting the stream must not change a single
    // bit.
    EXPECT_EQ(capture({1, 7, 255, 4096, 3}), whole);
    // One 16250-frame block and a 3750-frame tail, a split that does not divide 20000 evenly.
    EXPECT_EQ(capture({16250}), whole);
}

}  // namespace
