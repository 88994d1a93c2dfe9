// The modelled circuit against the analytic one, for components across the decades on an ideal and
// a loaded card at the common sample rates: the response at each input, the impedance a perfectly
// corrected meter would read from it, and what played tones actually produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "sim/virtual_sound_card.h"
#include "tests/sim/model_cases.h"
#include "tests/support/named_case.h"
#include "tests/support/test_signals.h"

namespace {

using qx_test::PrintTo;

using Complex = std::complex<double>;

// Far below what a 0.05 % meter could see.
constexpr double kTolerance = 1e-5;

// `perOctave` points per octave from `from`, then `to` itself.
std::vector<double> Frequencies(double from, double to, int perOctave) {
    std::vector<double> list;
    for (double f = from; f < to * 0.999; f *= std::pow(2.0, 1.0 / perOctave)) {
        list.push_back(f);
    }
    list.push_back(to);
    return list;
}

double RelativeError(Complex shown, Complex truth) {
    return std::abs(shown / truth - 1.0);
}

class ModelAccuracyTest : public ::testing::TestWithParam<std::tuple<ModelCase, int>> {
  protected:
    void SetUp() override {
        const auto& [c, rate] = GetParam();
        card = std::make_unique<VirtualSoundCard>(c.seriesResistance, rate, c.card);
        card->SetDevice(c.device);
    }
    std::unique_ptr<VirtualSoundCard> card;
};

TEST_P(ModelAccuracyTest, EachInputMatchesTheCircuitFrom10HzTo045TimesTheRate) {
    const int rate = std::get<1>(GetParam());
    std::vector<double> frequencies = Frequencies(10.0, 0.45 * rate, 6);
    frequencies.push_back(20e3);  // 0.4535 x 44.1 kHz
    for (double f : frequencies) {
        SCOPED_TRACE(f);
        const InputResponse model = card->Response(f);
        const InputResponse truth = card->AnalyticResponse(f);
        EXPECT_LT(RelativeError(model.left, truth.left), kTolerance);
        EXPECT_LT(RelativeError(model.right, truth.right), kTolerance);
    }
}

TEST_P(ModelAccuracyTest, PresentsTheNominalImpedanceFrom20HzTo20kHz) {
    const DeviceUnderTest& device = std::get<0>(GetParam()).device;
    for (double f : Frequencies(20.0, 20e3, 3)) {
        SCOPED_TRACE(f);
        EXPECT_LT(RelativeError(card->PresentedImpedance(f),
                                device.Impedance(2.0 * std::numbers::pi * f)),
                  kTolerance);
    }
}

// Tones on whole multiples of 10 Hz repeat every 0.1 s: once the circuit has settled, one DFT
// bin over 0.1 s holds each tone alone, so captured / played at that bin is the card's response
// there, exactly, whatever the rounding of the played values added.
TEST_P(ModelAccuracyTest, PlayedTonesArriveAsTheResponseSays) {
    const int rate = std::get<1>(GetParam());
    const double tones[] = {20.0, 1000.0, 20e3, 10.0 * std::floor(0.045 * rate)};
    const std::size_t settle = static_cast<std::size_t>(rate) / 2;
    const std::size_t window = static_cast<std::size_t>(rate) / 10;
    const std::size_t frames = settle + window;
    std::vector<qx_test::Sine> sines;
    for (double f : tones) {
        sines.push_back({7000.0, 2.0 * std::numbers::pi * f / rate});
    }
    const std::vector<std::int16_t> played = qx_test::PlayedTones(frames, sines);
    std::vector<double> captured(2 * frames);
    // In blocks as the meter plays them: the state crosses every boundary.
    for (std::size_t done = 0; done < frames; done += 16250) {
        const std::size_t count = std::min<std::size_t>(16250, frames - done);
        card->ProcessToDouble(played.data() + 2 * done, captured.data() + 2 * done, count);
    }
    for (double f : tones) {
        SCOPED_TRACE(f);
        Complex drive, left, right;
        for (std::size_t n = settle; n < frames; ++n) {
            const Complex turn =
                std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n) / rate);
            drive += static_cast<double>(played[2 * n]) * turn;
            left += captured[2 * n] * turn;
            right += captured[2 * n + 1] * turn;
        }
        const InputResponse model = card->Response(f);
        EXPECT_LT(RelativeError(left / drive, model.left), 1e-9);
        EXPECT_LT(RelativeError(right / drive, model.right), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Components, ModelAccuracyTest,
                         ::testing::Combine(::testing::ValuesIn(ModelCases()),
                                            ::testing::ValuesIn(kModelRates)),
                         [](const auto& param) {
                             return std::get<0>(param.param).name + "_" +
                                    std::to_string(std::get<1>(param.param));
                         });

struct EdgeCase {
    std::string name;
    DeviceUnderTest device;
    double seriesResistance;
};

Loudspeaker Driver(double re, double le, double fs, double qms, double qes) {
    return {re, le, fs, qms, qes, 0.0, 0.0, 0.0};
}

class ModelEdgeTest : public ::testing::TestWithParam<std::tuple<EdgeCase, int, bool>> {};

// The extremes that device parsing lets through, on the ideal and the loaded card at the
// lowest and highest rates: still exact, and a full-scale tone stays within full scale.
TEST_P(ModelEdgeTest, StaysExactAtTheEdgesOfTheAcceptedRanges) {
    const auto& [c, rate, loaded] = GetParam();
    VirtualSoundCard card(c.seriesResistance, rate, loaded ? LoadedCard() : CardImperfections{});
    card.SetDevice(c.device);
    for (double f = 10.0; f < 0.45 * rate; f *= 2.0) {
        SCOPED_TRACE(f);
        const InputResponse model = card.Response(f);
        const InputResponse truth = card.AnalyticResponse(f);
        EXPECT_LT(RelativeError(model.left, truth.left), kTolerance);
        EXPECT_LT(RelativeError(model.right, truth.right), kTolerance);
    }
    const std::size_t frames = 20000;
    // A tone for the first half, then silence.
    std::vector<std::int16_t> played = qx_test::PlayedTones(frames / 2, {{32000.0, 0.3}});
    played.resize(2 * frames);
    std::vector<double> captured(2 * frames);
    card.ProcessToDouble(played.data(), captured.data(), frames);
    for (double v : captured) {
        ASSERT_LT(std::fabs(v), 32768.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ModelEdgeTest,
    ::testing::Combine(
        ::testing::Values(
            EdgeCase{"L1p", DeviceUnderTest::SeriesRL(0.0, 1e-12), 1.0},
            EdgeCase{"L1k", DeviceUnderTest::SeriesRL(0.0, 1e3), 1e6},
            EdgeCase{"R1GL1k", DeviceUnderTest::SeriesRL(1e9, 1e3), 1e6},
            EdgeCase{"C1f", DeviceUnderTest::SeriesRC(0.0, 1e-15), 1e6},
            EdgeCase{"C10", DeviceUnderTest::SeriesRC(0.0, 10.0), 1.0},
            EdgeCase{"ParR1GL1p", DeviceUnderTest::ParallelRL(1e9, 1e-12), 1.0},
            EdgeCase{"ParR1GC10", DeviceUnderTest::ParallelRC(1e9, 10.0), 1e6},
            EdgeCase{"SpeakerHighQ", DeviceUnderTest::Speaker(Driver(1e-3, 1.0, 2e4, 1e3, 0.01)),
                     1.0},
            EdgeCase{"SpeakerLowQ", DeviceUnderTest::Speaker(Driver(1e4, 0.0, 1.0, 0.05, 1e3)),
                     1e6},
            // Critically damped by R serial: a double pole.
            EdgeCase{"SpeakerDoublePole",
                     DeviceUnderTest::Speaker(Driver(6.0, 0.0, 50.0, 1.0, 0.5)), 6.0}),
        ::testing::Values(8000, 192000), ::testing::Bool()),
    [](const auto& param) {
        return std::get<0>(param.param).name + "_" + std::to_string(std::get<1>(param.param)) +
               (std::get<2>(param.param) ? "_loaded" : "_ideal");
    });

}  // namespace
