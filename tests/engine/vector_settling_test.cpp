// How fast the vector analysis reads after the leads change, and how its calibration steps
// learn: full 16 250-frame blocks at 44.1 kHz on the analytic card with every fault on.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/vector_bench.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace qx_test;

BenchSetup RealisticBench() {
    BenchSetup s;
    s.faults = RealisticCard();
    return s;
}

const Part& Coil() {
    static const Part part = Part::SeriesRL(30.0, 0.05);
    return part;
}
const Part& Capacitor() {
    static const Part part = Part::SeriesRC(2.0, 4.7e-6);
    return part;
}

struct ChangeCase {
    std::string name;
    Part before;
    Part after;
    double fraction;  // where in the block the leads change; 0: at its start
};

class VectorSettling : public ::testing::TestWithParam<ChangeCase> {};

// No block that holds the change is shown as a reading unless it is already right, and the
// new part reads within 0.1 % at most two blocks after the block in which the leads changed.
TEST_P(VectorSettling, ReadsTheNewPartWithinTwoBlocks) {
    const ChangeCase& c = GetParam();
    VectorBench bench(RealisticBench());
    ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
    bench.Calibrate(3, true);
    bench.Blocks(c.before, MODE_MEASURE_2, 3);
    std::vector<VectorReading> readings;
    readings.push_back(bench.Change(c.before, c.after, c.fraction, MODE_MEASURE_2));
    for (int i = 0; i < 4; ++i) {
        readings.push_back(bench.Block(c.after, MODE_MEASURE_2));
    }
    int first = -1;
    for (int i = 0; i < static_cast<int>(readings.size()); ++i) {
        const VectorReading& r = readings[static_cast<std::size_t>(i)];
        ASSERT_TRUE(r.valid);
        if (r.settling) {
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_LE(bench.RelativeError(r, c.after, k), 1e-3)
                << "block " << i << " after the change, tone " << k;
        }
        if (first < 0) {
            first = i;
        }
    }
    ASSERT_GE(first, 0) << "never read";
    EXPECT_LE(first, 2);
    std::printf("%-28s first reading %d block(s) after the block of the change\n", c.name.c_str(),
                first);
}

INSTANTIATE_TEST_SUITE_P(
    Leads, VectorSettling,
    ::testing::Values(ChangeCase{"ConnectMidBlock", Part::Open(), Coil(), 0.5},
                      ChangeCase{"ConnectNearBlockStart", Part::Open(), Coil(), 0.03},
                      ChangeCase{"ConnectNearBlockEnd", Part::Open(), Coil(), 0.97},
                      ChangeCase{"SwapAtBlockBoundary", Coil(), Capacitor(), 0.0},
                      ChangeCase{"SwapMidBlock", Coil(), Capacitor(), 0.4},
                      ChangeCase{"FromShortedLeads", Part::Short(), Capacitor(), 0.7},
                      ChangeCase{"ResistorNudgedByTwoTenthsOfAPercent", Part::Resistor(100.0),
                                 Part::Resistor(100.2), 0.5}),
    [](const ::testing::TestParamInfo<ChangeCase>& param) { return param.param.name; });

enum class Step { Open, Short, Load };

struct StepCase {
    std::string name;
    Step step;
    Part onLeadsBefore;  // what the leads hold when the step's mode is chosen
    int waitBlocks;      // blocks of the step before the standard is connected
    double fraction;     // where in the next block it is connected; < 0: already connected
};

class VectorCalibrationStep : public ::testing::TestWithParam<StepCase> {};

// Each step learns from two blocks after its standard is connected, whatever the leads held
// when the mode was chosen: blocks of other leads and the block of the change are left out.
TEST_P(VectorCalibrationStep, UsableAfterTwoBlocks) {
    const StepCase& c = GetParam();
    VectorBench bench(RealisticBench());
    ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
    const double rs = 100.0;
    const auto run = [&](Step step, const Part& standard, std::int32_t mode, int blocks) {
        if (step == Step::Load) {
            ASSERT_EQ(bench.analysis.BeginLoad(rs), LoadSetupResult::Ok);
        }
        if (step != c.step) {
            bench.Blocks(standard, mode, blocks);
        } else {
            bench.Blocks(c.onLeadsBefore, mode, c.waitBlocks);
            if (c.fraction >= 0.0) {
                bench.Change(c.onLeadsBefore, standard, c.fraction, mode);
            }
            bench.Blocks(standard, mode, 2);
        }
        if (step == Step::Load) {
            bench.analysis.EndLoad();
        }
    };
    bench.Blocks(c.step == Step::Open ? c.onLeadsBefore : Part::Open(), MODE_MEASURE_2, 1);
    run(Step::Open, Part::Open(), MODE_CAL_OPEN, 3);
    run(Step::Short, Part::Short(), MODE_CAL_SHORT, 3);
    run(Step::Load, Part::Resistor(rs), MODE_MEASURE_2, 3);
    const std::vector<VectorReading> readings = bench.Blocks(Coil(), MODE_MEASURE_2, 2);
    const VectorReading& r = readings.back();
    ASSERT_TRUE(r.valid);
    ASSERT_FALSE(r.settling);
    EXPECT_EQ(r.loadCheck, LoadCheck::Ok);
    for (int k = 0; k < 2; ++k) {
        EXPECT_LE(bench.RelativeError(r, Coil(), k), 5e-4) << "tone " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VectorCalibrationStep,
    ::testing::Values(StepCase{"OpenAlreadyOpen", Step::Open, Part::Open(), 0, -1.0},
                      StepCase{"OpenMidBlock", Step::Open, Coil(), 0, 0.5},
                      StepCase{"ShortAtBlockBoundary", Step::Short, Part::Open(), 0, 0.0},
                      StepCase{"ShortMidBlock", Step::Short, Part::Open(), 0, 0.5},
                      StepCase{"ShortAfterTwoBlocksStillOpen", Step::Short, Part::Open(), 2, 0.3},
                      StepCase{"LoadMidBlock", Step::Load, Part::Short(), 0, 0.6},
                      StepCase{"LoadAfterABlockStillShorted", Step::Load, Part::Short(), 1, 0.0}),
    [](const ::testing::TestParamInfo<StepCase>& param) { return param.param.name; });

// The life of the calibration states: not learnt, settling, settled; a step entered anew
// learns anew from its own blocks only; a new start forgets everything, and so does
// ForgetLoad for the load.
TEST(VectorCalibrationStates, FollowTheSteps) {
    BenchSetup s = RealisticBench();
    s.faults.senseInputOhms = INFINITE_OHMS;
    s.faults.senseInputFarads = 0.0;
    VectorBench bench(s);
    ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
    VectorReading r = bench.Block(Coil(), MODE_MEASURE_2);
    EXPECT_EQ(r.open, CalibrationState::NotLearnt);
    EXPECT_EQ(r.shortCircuit, CalibrationState::NotLearnt);
    EXPECT_EQ(r.load, CalibrationState::NotLearnt);
    EXPECT_EQ(r.loadCheck, LoadCheck::NotLearnt);

    r = bench.Block(Part::Open(), MODE_CAL_OPEN);  // the leads changed: not learnt from
    EXPECT_TRUE(r.settling);
    EXPECT_EQ(r.open, CalibrationState::NotLearnt);
    r = bench.Block(Part::Open(), MODE_CAL_OPEN);
    EXPECT_TRUE(r.settling);
    EXPECT_EQ(r.open, CalibrationState::Settling);
    r = bench.Block(Part::Open(), MODE_CAL_OPEN);
    EXPECT_FALSE(r.settling);
    EXPECT_EQ(r.open, CalibrationState::Settled);

    // Short chosen, the leads still open for a while: learnt, then dropped once they short.
    r = bench.Block(Part::Open(), MODE_CAL_SHORT);
    EXPECT_EQ(r.shortCircuit, CalibrationState::Settling);
    EXPECT_EQ(r.open, CalibrationState::Settled);
    bench.Blocks(Part::Open(), MODE_CAL_SHORT, 2);
    r = bench.Change(Part::Open(), Part::Short(), 0.5, MODE_CAL_SHORT);
    EXPECT_TRUE(r.settling);
    r = bench.Block(Part::Short(), MODE_CAL_SHORT);
    EXPECT_EQ(r.shortCircuit, CalibrationState::Settling);
    r = bench.Block(Part::Short(), MODE_CAL_SHORT);
    EXPECT_EQ(r.shortCircuit, CalibrationState::Settled);
    EXPECT_FALSE(r.settling);
    bench.Block(Coil(), MODE_MEASURE_2);
    r = bench.Block(Coil(), MODE_MEASURE_2);
    EXPECT_LE(bench.RelativeError(r, Coil(), 0), 5e-4);

    // Open entered anew with a part across the leads: the open learnt before is replaced...
    const Part leaky = Part::Resistor(2000.0);
    bench.Blocks(leaky, MODE_CAL_OPEN, 3);
    r = bench.Block(Coil(), MODE_MEASURE_2);
    r = bench.Block(Coil(), MODE_MEASURE_2);
    EXPECT_GT(bench.RelativeError(r, Coil(), 0), 1e-2);
    // ...and entered once more with the leads open, only the new blocks count.
    r = bench.Block(Part::Open(), MODE_CAL_OPEN);
    EXPECT_EQ(r.open, CalibrationState::Settling);
    bench.Blocks(Part::Open(), MODE_CAL_OPEN, 2);
    bench.Block(Coil(), MODE_MEASURE_2);
    r = bench.Block(Coil(), MODE_MEASURE_2);
    EXPECT_LE(bench.RelativeError(r, Coil(), 0), 5e-4);

    // The load step: learnt whatever the mode, kept after EndLoad, dropped by ForgetLoad.
    ASSERT_EQ(bench.analysis.BeginLoad(100.0), LoadSetupResult::Ok);
    r = bench.Block(Part::Resistor(100.0), MODE_MEASURE_1);
    EXPECT_TRUE(r.loadStep);
    EXPECT_EQ(r.load, CalibrationState::NotLearnt);
    r = bench.Block(Part::Resistor(100.0), MODE_MEASURE_1);
    EXPECT_EQ(r.load, CalibrationState::Settling);
    r = bench.Block(Part::Resistor(100.0), MODE_MEASURE_1);
    EXPECT_EQ(r.load, CalibrationState::Settled);
    EXPECT_EQ(r.loadCheck, LoadCheck::Ok);
    bench.analysis.EndLoad();
    r = bench.Block(Coil(), MODE_MEASURE_2);
    EXPECT_FALSE(r.loadStep);
    EXPECT_EQ(r.load, CalibrationState::Settled);
    bench.analysis.ForgetLoad();
    r = bench.Block(Coil(), MODE_MEASURE_2);
    EXPECT_EQ(r.load, CalibrationState::NotLearnt);
    EXPECT_EQ(r.loadCheck, LoadCheck::NotLearnt);

    bench.analysis.ResetCalibration();
    r = bench.Block(Coil(), MODE_MEASURE_2);
    EXPECT_EQ(r.open, CalibrationState::NotLearnt);
    EXPECT_EQ(r.shortCircuit, CalibrationState::NotLearnt);
}

}  // namespace
