// The two-tone meter's stage sequence: which stages a measurement walks through, the work mode
// of each, what the user is asked, and a run put into each stage.
#include <gtest/gtest.h>

#include <vector>

#include "engine/measurement_state.h"
#include "run/measurement_run.h"
#include "run/stage_sequence.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using enum MeterStage;

struct SequenceCase {
    const char* name;
    MeterStageOptions options;
    std::vector<MeterStage> stages;
};

class MeterStagesForTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(MeterStagesForTest, ListsTheStagesInWiringOrder) {
    EXPECT_EQ(MeterStagesFor(GetParam().options), GetParam().stages);
}

INSTANTIATE_TEST_SUITE_P(Options, MeterStagesForTest,
                         ::testing::Values(SequenceCase{"measure", {}, {Open, Short, Device}},
                                           SequenceCase{"measure with a load step",
                                                        {.loadOhms = 100.0},
                                                        {Open, Short, Load, Device}},
                                           SequenceCase{"kept calibration: the device alone",
                                                        {.loadOhms = 100.0, .calibrated = true},
                                                        {Device}},
                                           SequenceCase{
                                               "calibrate", {.device = false}, {Open, Short}},
                                           SequenceCase{"calibrate with a load step",
                                                        {.loadOhms = 47.0, .device = false},
                                                        {Open, Short, Load}}),
                         qx_test::CaseName());

TEST(MeterStageMode, CalibratesInTheirOwnModesAndMeasuresTheRestInTheMethod) {
    for (const MeasureMode method : {MODE_MEASURE_1, MODE_MEASURE_2}) {
        EXPECT_EQ(MeterStageMode(Open, method), MODE_CAL_OPEN);
        EXPECT_EQ(MeterStageMode(Short, method), MODE_CAL_SHORT);
        // The measuring mode learns nothing on the specified path, so the load step sits there.
        EXPECT_EQ(MeterStageMode(Load, method), method);
        EXPECT_EQ(MeterStageMode(Device, method), method);
    }
}

TEST(MeterStagePrompt, TellsTheUserWhatToWire) {
    EXPECT_EQ(MeterStagePrompt(Open, 0.0), "Leave the leads open, with nothing between them.");
    EXPECT_EQ(MeterStagePrompt(Short, 0.0), "Short the leads together.");
    EXPECT_EQ(MeterStagePrompt(Load, 2200.0),
              "Connect the known resistor of 2200 ohm between the leads.");
    EXPECT_EQ(MeterStagePrompt(Load, 0.5),
              "Connect the known resistor of 0.5 ohm between the leads.");
    EXPECT_EQ(MeterStagePrompt(Device, 0.0), "Connect the device between the leads.");
}

// Every stage of a sequence with a load step, entered in turn on an offline run: the engine's
// work mode follows the stage at once.
TEST(EnterMeterStage, SelectsEachStagesMode) {
    ResetMeasurementState();
    {
        MeasurementRun run;
        ASSERT_EQ(run.StartOffline({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
        const MeterStageOptions options{.method = MODE_MEASURE_1, .loadOhms = 100.0};
        for (const MeterStage stage : MeterStagesFor(options)) {
            EnterMeterStage(run, stage, options);
            EXPECT_EQ(run.Mode(), MeterStageMode(stage, options.method));
            EXPECT_EQ(measurementState.mode.load(), MeterStageMode(stage, options.method));
        }
        run.Stop();
    }
    ResetMeasurementState();
}

}  // namespace
