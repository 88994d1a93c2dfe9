// The modelled circuit against the analytic steady-state response at the test tones.
#include <gtest/gtest.h>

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

constexpr int kRate = 44100;

// Plays a full-scale-ish sine at `frequency` through the card and returns the complex
// sense/drive ratio at that frequency, measured over whole seconds after one second of settling.
std::complex<double> MeasuredResponse(VirtualSoundCard& card, double frequency) {
    // Three seconds of frames; the first is skipped for settling and the last two are summed,
    // which holds whole periods of 20, 100, 500 and 1000 Hz.
    const std::size_t frames = 3 * kRate;
    const std::vector<std::int16_t> played =
        qx_test::PlayedTones(frames, {{16000.0, 2.0 * std::numbers::pi * frequency / kRate}}, true);
    std::vector<std::int16_t> captured(2 * frames);
    std::vector<double> exact(2 * frames);
    card.ProcessToDouble(played.data(), exact.data(), frames);
    std::complex<double> drive, sense;
    for (std::size_t n = kRate; n < frames; ++n) {
        // Multiplying by e^(-jωn/rate) and summing picks out the component at the test frequency.
        const std::complex<double> turn =
            std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(n) / kRate);
        drive += exact[2 * n] * turn;
        sense += exact[2 * n + 1] * turn;
    }
    // The ratio cancels the tone's own amplitude and phase, leaving the circuit's response.
    return sense / drive;
}

struct ResponseCase {
    std::string name;
    DeviceUnderTest device;
};

class CircuitResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(CircuitResponseTest, MatchesAnalyticResponseAtTestTones) {
    const double rs = 100.0;
    for (double frequency : {20.0, 100.0, 500.0, 1000.0}) {
        // A fresh card for each frequency, so that no state carries over from the tone before.
        VirtualSoundCard card(rs, kRate);
        card.SetDevice(GetParam().device);
        const std::complex<double> measured = MeasuredResponse(card, frequency);
        const std::complex<double> expected =
            GetParam().device.Response(2.0 * std::numbers::pi * frequency, rs);
        SCOPED_TRACE(frequency);
        // Where the analytic response is zero the ratio is undefined, so the measured value must
        // itself be below 1e-12.
        if (std::abs(expected) == 0.0) {
            EXPECT_LT(std::abs(measured), 1e-12);
            continue;
        }
        const std::complex<double> ratio = measured / expected;
        // Magnitude within 0.1 % and phase within 0.05 degrees of the analytic response.
        EXPECT_LT(std::abs(std::abs(ratio) - 1.0), 1e-3);
        EXPECT_LT(std::abs(std::arg(ratio)) * 180.0 / std::numbers::pi, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, CircuitResponseTest,
    ::testing::Values(ResponseCase{"Open", DeviceUnderTest::Open()},
                      ResponseCase{"Short", DeviceUnderTest::Short()},
                      ResponseCase{"R330", DeviceUnderTest::Resistor(330.0)},
                      ResponseCase{"R5L10m", DeviceUnderTest::SeriesRL(5.0, 10e-3)},
                      ResponseCase{"R0L1", DeviceUnderTest::SeriesRL(0.0, 1.0)},
                      ResponseCase{"R2C10u", DeviceUnderTest::SeriesRC(2.0, 10e-6)},
                      ResponseCase{"R0C100n", DeviceUnderTest::SeriesRC(0.0, 100e-9)},
                      ResponseCase{"R1kParL100m", DeviceUnderTest::ParallelRL(1e3, 100e-3)},
                      ResponseCase{"R1kParC1u", DeviceUnderTest::ParallelRC(1e3, 1e-6)}),
    [](const auto& param) { return param.param.name; });

}  // namespace
