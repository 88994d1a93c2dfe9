// A new sweep of shorted leads against the kept short: a change at one step beyond 6 sigma plus
// the drift floor is stale there, a change every step shares is caught through their mean even
// when each step alone lets it pass, and sweeps of different plans confirm nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "engine/sweep_confirmation.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

constexpr int kSteps = 16;
constexpr double kSigma = 1e-5;  // each step's, in both sweeps

// A kept short of 16 steps from 100 Hz, ratio near 0.99 turning with frequency.
std::vector<StepRatio> Kept() {
    std::vector<StepRatio> steps(kSteps);
    for (int k = 0; k < kSteps; ++k) {
        steps[static_cast<std::size_t>(k)].frequency = 100.0 * std::pow(2.0, k / 3.0);
        steps[static_cast<std::size_t>(k)].ratio = {std::polar(0.99, -0.01 * k), kSigma};
    }
    return steps;
}

struct Case {
    std::string name;
    double everyStep = 0.0;  // relative change of every step's ratio
    int oneStep = -1;        // the step changed alone, or none
    double oneStepBy = 0.0;  // its relative change
    bool confirmed = true;
    double worstFrequency = 0.0;  // Hz, checked when not 0
};

class SweepConfirmationTable : public ::testing::TestWithParam<Case> {};

TEST_P(SweepConfirmationTable, ConfirmsOrFindsStale) {
    const Case& c = GetParam();
    const std::vector<StepRatio> kept = Kept();
    std::vector<StepRatio> check = kept;
    for (std::size_t k = 0; k < check.size(); ++k) {
        check[k].ratio.value *= 1.0 + c.everyStep;
        if (static_cast<int>(k) == c.oneStep) {
            check[k].ratio.value *= 1.0 + c.oneStepBy;
        }
    }
    const SweepConfirmation r = ConfirmSweepStandard(kept, check);
    EXPECT_EQ(r.steps, kept.size());
    EXPECT_EQ(r.confirmed, c.confirmed) << r.worstExcess << " " << r.commonExcess;
    if (c.worstFrequency > 0.0) {
        EXPECT_DOUBLE_EQ(r.worstFrequency, c.worstFrequency);
    }
}

// Per step the allowance is 6 * sqrt(2) * 1e-5 + 3e-5 * 0.99 (1.1e-4 of the ratio); the mean of
// 16 steps allows 6 * sqrt(2) * 1e-5 / 4 + 3e-5 (5.1e-5).
INSTANTIATE_TEST_SUITE_P(
    Changes, SweepConfirmationTable,
    ::testing::Values(Case{"Unchanged", 0.0, -1, 0.0, true, 0.0},
                      Case{"OneStepWithin", 0.0, 5, 8e-5, true, 0.0},
                      Case{"OneStepBeyond", 0.0, 5, 1.5e-4, false, 100.0 * std::pow(2.0, 5 / 3.0)},
                      Case{"CommonWithinBoth", 3e-5, -1, 0.0, true, 0.0},
                      Case{"CommonBeyondTheMeanOnly", 7e-5, -1, 0.0, false, 0.0},
                      Case{"CommonBeyondEachStep", 2e-4, -1, 0.0, false, 0.0}),
    qx_test::CaseName());

// A NaN ratio is beyond any allowance; sweeps of another length or at other frequencies confirm
// nothing and compare no step.
TEST(SweepConfirmation, RefusesWhatCannotBeCompared) {
    const std::vector<StepRatio> kept = Kept();
    std::vector<StepRatio> check = kept;
    check[3].ratio.value = {std::numeric_limits<double>::quiet_NaN(), 0.0};
    SweepConfirmation r = ConfirmSweepStandard(kept, check);
    EXPECT_FALSE(r.confirmed);
    EXPECT_DOUBLE_EQ(r.worstFrequency, kept[3].frequency);

    check = kept;
    check.pop_back();
    r = ConfirmSweepStandard(kept, check);
    EXPECT_FALSE(r.confirmed);
    EXPECT_EQ(r.steps, 0u);

    check = kept;
    check[7].frequency *= 1.001;
    r = ConfirmSweepStandard(kept, check);
    EXPECT_FALSE(r.confirmed);
    EXPECT_EQ(r.steps, 0u);

    EXPECT_FALSE(ConfirmSweepStandard({}, {}).confirmed);
}

}  // namespace
