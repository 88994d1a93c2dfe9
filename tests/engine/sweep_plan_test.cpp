// Sweep plan: which plans are refused, and the frequencies of the ones that are not.
#include "engine/sweep_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// `change` breaks the default plan in one way, and `expected` is the result that must name it.
struct ValidationCase {
    std::string name;
    std::function<void(SweepPlan&)> change;
    SweepPlanResult expected;
};

void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepPlanValidation : public ::testing::TestWithParam<ValidationCase> {};

// Each case starts from the defaults, which must themselves be Ok, so the only problem present is
// the one `change` makes.
TEST_P(SweepPlanValidation, GivesTheFirstProblem) {
    SweepPlan plan;
    GetParam().change(plan);
    EXPECT_EQ(ValidateSweepPlan(plan), GetParam().expected);
    // A refused plan yields no frequencies. The frequencies of accepted plans are checked in the
    // next suite.
    if (GetParam().expected != SweepPlanResult::Ok) {
        EXPECT_TRUE(SweepFrequencies(plan).empty());
    }
}

// The bounds probed here are: from at least 10 Hz, to at most 0.45 of the rate, perOctave from 1
// to 96, rate from 8000 to 192000 Hz, level at most 0 dB (-61 dB is too low), a positive settling
// gap and window. A NaN `to` fails every comparison and is reported as out of range.
INSTANTIATE_TEST_SUITE_P(
    Plans, SweepPlanValidation,
    ::testing::Values(
        ValidationCase{"Defaults", [](SweepPlan&) {}, SweepPlanResult::Ok},
        ValidationCase{"EdgesOfTheRange",
                       [](SweepPlan& p) {
                           p.from = 10.0;
                           p.to = 0.45 * p.sampleRate;
                       },
                       SweepPlanResult::Ok},
        ValidationCase{"FromEqualsTo", [](SweepPlan& p) { p.from = p.to = 1000.0; },
                       SweepPlanResult::FromNotBelowTo},
        ValidationCase{"FromAboveTo",
                       [](SweepPlan& p) {
                           p.from = 2000.0;
                           p.to = 1000.0;
                       },
                       SweepPlanResult::FromNotBelowTo},
        ValidationCase{"FromBelow10Hz", [](SweepPlan& p) { p.from = 9.99; },
                       SweepPlanResult::FrequencyOutOfRange},
        // 20 kHz is above 0.45 x 44.1 kHz: the default range needs 48 kHz.
        ValidationCase{"ToAboveRateLimit", [](SweepPlan& p) { p.sampleRate = 44100.0; },
                       SweepPlanResult::FrequencyOutOfRange},
        ValidationCase{"NotANumber", [](SweepPlan& p) { p.to = std::nan(""); },
                       SweepPlanResult::FrequencyOutOfRange},
        ValidationCase{"PerOctaveZero", [](SweepPlan& p) { p.perOctave = 0; },
                       SweepPlanResult::BadPointsPerOctave},
        ValidationCase{"PerOctave96", [](SweepPlan& p) { p.perOctave = 96; }, SweepPlanResult::Ok},
        ValidationCase{"PerOctave97", [](SweepPlan& p) { p.perOctave = 97; },
                       SweepPlanResult::BadPointsPerOctave},
        ValidationCase{"RateBelow8k", [](SweepPlan& p) { p.sampleRate = 7999.0; },
                       SweepPlanResult::BadSampleRate},
        ValidationCase{"RateAbove192k", [](SweepPlan& p) { p.sampleRate = 192001.0; },
                       SweepPlanResult::BadSampleRate},
        ValidationCase{"LevelAboveFullScale", [](SweepPlan& p) { p.levelDb = 0.5; },
                       SweepPlanResult::BadLevel},
        ValidationCase{"LevelTooLow", [](SweepPlan& p) { p.levelDb = -61.0; },
                       SweepPlanResult::BadLevel},
        ValidationCase{"NoSettlingGap", [](SweepPlan& p) { p.timing.settleSeconds = 0.0; },
                       SweepPlanResult::BadTiming},
        ValidationCase{"WindowOfNoPeriods", [](SweepPlan& p) { p.timing.windowPeriods = -1.0; },
                       SweepPlanResult::BadTiming}),
    [](const auto& test) { return test.param.name; });

// `count` is the exact number of frequencies expected, both ends included.
struct FrequencyCase {
    std::string name;
    double from, to;
    int perOctave;
    std::size_t count;
};

void PrintTo(const FrequencyCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepPlanFrequencies : public ::testing::TestWithParam<FrequencyCase> {};

// Both ends exactly, equal ratios between neighbours, none wider than 1/perOctave octave and
// as few points as that allows.
TEST_P(SweepPlanFrequencies, LogSpacedWithBothEnds) {
    const FrequencyCase& c = GetParam();
    SweepPlan plan;
    plan.from = c.from;
    plan.to = c.to;
    plan.perOctave = c.perOctave;
    const std::vector<double> f = SweepFrequencies(plan);
    ASSERT_EQ(f.size(), c.count);
    // The ends are compared exactly, so they must be stored as given rather than recomputed
    // through pow.
    EXPECT_EQ(f.front(), c.from);
    EXPECT_EQ(f.back(), c.to);
    // Equal ratios between n points force this step: (to / from) raised to 1 / (n - 1).
    const double step = std::pow(c.to / c.from, 1.0 / static_cast<double>(f.size() - 1));
    // The 1e-12 slack absorbs rounding in log2. For Default, 9.966 / 120 is 0.0830, within 1 / 12
    // = 0.0833.
    EXPECT_LE(std::log2(step), 1.0 / c.perOctave + 1e-12);
    for (std::size_t k = 1; k < f.size(); ++k) {
        // A relative tolerance, so the check is as strict at 20 kHz as at 20 Hz.
        EXPECT_NEAR(f[k] / f[k - 1], step, 1e-12 * step) << "between points " << k - 1 << ", " << k;
    }
}

// The count is the number of octaves times perOctave, rounded up, plus one. So 2 x 12 gives 25,
// 9.966 x 1 gives 11, log2(1.001) x 3 is about 0.004 and gives 2, and 9.966 x 96 = 956.7 gives
// 958.
INSTANTIATE_TEST_SUITE_P(Plans, SweepPlanFrequencies,
                         ::testing::Values(
                             // 9.966 octaves at 12: 119.6 intervals, rounded up to 120.
                             FrequencyCase{"Default", 20.0, 20000.0, 12, 121},
                             // Exactly two octaves: no extra point from rounding.
                             FrequencyCase{"WholeOctaves", 100.0, 400.0, 12, 25},
                             FrequencyCase{"OnePerOctave", 20.0, 20000.0, 1, 11},
                             FrequencyCase{"NarrowRange", 1000.0, 1001.0, 3, 2},
                             FrequencyCase{"Dense", 20.0, 20000.0, 96, 958}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
