// Sweep stimulus: the layout of its steps and the samples it plays, at every sample rate.
#include "engine/sweep_stimulus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "engine/phasor_fit.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

struct StimulusCase {
    std::string name;
    SweepPlan plan;
};

void PrintTo(const StimulusCase& c, std::ostream* os) {
    *os << c.name;
}

SweepPlan Plan(double rate, double from, double to, int perOctave, SweepTiming timing = {}) {
    SweepPlan p;
    p.sampleRate = rate;
    p.from = from;
    p.to = to;
    p.perOctave = perOctave;
    p.timing = timing;
    return p;
}

class SweepStimulusLayout : public ::testing::TestWithParam<StimulusCase> {};

// Each window holds a whole, even number of periods of a frequency close to the nominal one
// and within the plan's range; the windows follow one another after their settling gaps.
TEST_P(SweepStimulusLayout, WindowsHoldWholePeriods) {
    const SweepPlan& plan = GetParam().plan;
    const SweepLayout layout = LayoutSweep(plan);
    const std::vector<double> nominal = SweepFrequencies(plan);
    ASSERT_EQ(layout.steps.size(), nominal.size());
    std::int64_t previousEnd = layout.markerFrames;
    for (std::size_t k = 0; k < layout.steps.size(); ++k) {
        const SweepStep& s = layout.steps[k];
        SCOPED_TRACE("step " + std::to_string(k) + " at " + std::to_string(s.frequency) + " Hz");
        EXPECT_EQ(s.nominalFrequency, nominal[k]);
        EXPECT_EQ(s.windowPeriods % 2, 0);
        EXPECT_GE(s.windowPeriods, plan.timing.windowPeriods);
        EXPECT_GE(static_cast<double>(s.windowFrames),
                  plan.timing.windowSeconds * plan.sampleRate - 1);
        EXPECT_NEAR(s.frequency * static_cast<double>(s.windowFrames) / plan.sampleRate,
                    s.windowPeriods, 1e-9);
        EXPECT_LE(std::abs(s.frequency / s.nominalFrequency - 1.0),
                  1.0 / static_cast<double>(s.windowFrames));
        EXPECT_GE(s.frequency, plan.from);
        EXPECT_LE(s.frequency, plan.to);
        const double settle = static_cast<double>(s.windowStart) - s.start;
        EXPECT_GE(settle, plan.timing.settleSeconds * plan.sampleRate - 1e-6);
        EXPECT_GE(settle, plan.timing.settlePeriods * plan.sampleRate / s.frequency - 1e-6);
        EXPECT_GE(s.start, static_cast<double>(previousEnd));
        previousEnd = s.windowStart + s.windowFrames;
        // The phase fit accepts each window in two halves, as the analysis asks.
        PhasorFit fit;
        const double tone[] = {s.frequency};
        EXPECT_EQ(fit.Configure(plan.sampleRate, tone, static_cast<int>(s.windowFrames), 2),
                  PhasorFitSetupResult::Ok);
    }
    EXPECT_EQ(layout.analysedFrames, previousEnd);
    EXPECT_GT(layout.totalFrames, layout.analysedFrames);
}

// The samples: within the amplitude, so 16 bits hold them; a sine at each step's frequency
// that changes frequency on a peak, so that no sample jumps further than the highest tone's
// slope allows; silence around the marker; the 16-bit form rounds the same values.
TEST_P(SweepStimulusLayout, SamplesAreContinuousSinesChangingOnPeaks) {
    const SweepPlan& plan = GetParam().plan;
    const SweepLayout layout = LayoutSweep(plan);
    const std::vector<double> x = GenerateSweepStimulus(plan);
    ASSERT_EQ(static_cast<std::int64_t>(x.size()), layout.totalFrames);
    const double a = std::pow(10.0, plan.levelDb / 20.0);
    // The highest tone is the plan's last or the marker's top (0.3 x rate, at most 12 kHz).
    const double top = std::max(plan.to, std::min(0.3 * plan.sampleRate, 12000.0));
    const double slope = a * 2.0 * std::numbers::pi * top / plan.sampleRate;
    for (std::size_t n = 0; n < x.size(); ++n) {
        ASSERT_LE(std::abs(x[n]), a) << "frame " << n;
        if (n > 0) {
            ASSERT_LE(std::abs(x[n] - x[n - 1]), slope * 1.01) << "frame " << n;
        }
    }
    EXPECT_EQ(x[static_cast<std::size_t>(layout.markerFrames)], 0.0);
    EXPECT_EQ(x.back(), 0.0);
    for (std::size_t k = 1; k < layout.steps.size(); ++k) {
        const SweepStep& s = layout.steps[k];
        // The frame nearest the change is within half a frame's turn of a peak.
        const auto n = static_cast<std::size_t>(std::lround(s.start));
        const double halfFrame = std::numbers::pi * s.frequency / plan.sampleRate;
        EXPECT_GE(std::abs(x[n]), a * std::cos(halfFrame) - 1e-12) << "step " << k;
        // Through the settling gap and the window: the step's sine from its start phase.
        for (auto m = static_cast<std::int64_t>(std::ceil(s.start));
             m < s.windowStart + s.windowFrames; ++m) {
            const double theta = s.startPhase + 2.0 * std::numbers::pi * s.frequency *
                                                    (static_cast<double>(m) - s.start) /
                                                    plan.sampleRate;
            ASSERT_NEAR(x[static_cast<std::size_t>(m)], a * std::sin(theta), 1e-9)
                << "step " << k << ", frame " << m;
        }
    }
    const std::vector<std::int16_t> values = GenerateSweepStimulus16(plan);
    ASSERT_EQ(values.size(), x.size());
    for (std::size_t n = 0; n < x.size(); n += 97) {
        ASSERT_EQ(values[n], std::lround(x[n] * 32767.0)) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, SweepStimulusLayout,
    ::testing::Values(StimulusCase{"Default", SweepPlan{}},
                      StimulusCase{"Rate8k", Plan(8000.0, 10.0, 3600.0, 6)},
                      StimulusCase{"Rate44k1", Plan(44100.0, 20.0, 19845.0, 12)},
                      StimulusCase{"Rate192k", Plan(192000.0, 10.0, 86400.0, 3)},
                      StimulusCase{"Dense", Plan(48000.0, 100.0, 200.0, 96)},
                      StimulusCase{"Fast", Plan(48000.0, 20.0, 20000.0, 12, FastSweepTiming())}),
    [](const auto& test) { return test.param.name; });

struct DurationCase {
    std::string name;
    SweepTiming timing;
    double atMostSeconds;
};

void PrintTo(const DurationCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepStimulusDuration : public ::testing::TestWithParam<DurationCase> {};

// 20 Hz .. 20 kHz at 12 points per octave: at most 15 s of sound per stage, the fast timing
// about half of that.
TEST_P(SweepStimulusDuration, DefaultRangeFitsTheBudget) {
    SweepPlan plan;
    plan.timing = GetParam().timing;
    EXPECT_LE(SweepStimulusSeconds(plan), GetParam().atMostSeconds);
}

INSTANTIATE_TEST_SUITE_P(Timings, SweepStimulusDuration,
                         ::testing::Values(DurationCase{"Default", SweepTiming{}, 15.0},
                                           DurationCase{"Fast", FastSweepTiming(), 7.5}),
                         [](const auto& test) { return test.param.name; });

TEST(SweepStimulus, InvalidPlanGivesNothing) {
    SweepPlan plan;
    plan.perOctave = 0;
    EXPECT_TRUE(LayoutSweep(plan).steps.empty());
    EXPECT_TRUE(GenerateSweepStimulus(plan).empty());
    EXPECT_TRUE(GenerateSweepStimulus16(plan).empty());
    EXPECT_EQ(SweepStimulusSeconds(plan), 0.0);
}

}  // namespace
