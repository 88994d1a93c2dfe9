// The sweep calibration file: its text restores every number exactly, and the parser refuses
// what would correct a sweep wrongly (steps off the plan, a load without its resistor, a plan
// that cannot be swept) with one phrase.
#include <gtest/gtest.h>

#include <string>

#include "engine/sweep_calibration_file.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// Uses numbers that do not end in decimal, such as R serial 10/3 and ratios 1/(3+k), so the round
// trip must restore them exactly. Each step's sigma shrinks as 1e-5/k.
StoredSweepCalibration Sample() {
    StoredSweepCalibration c;
    c.context.inputDevice = "Line In (USB Audio)";
    c.context.outputDevice = "Line Out";
    c.context.plan.from = 100.0;
    c.context.plan.to = 5000.0;
    c.context.plan.perOctave = 3;
    c.context.plan.timing = FastSweepTiming();
    c.context.seriesResistance = 10.0 / 3.0;
    c.context.reverseInput = 1;
    c.context.loadOhms = 10.0;
    c.context.loadTolerancePercent = 0.1;
    c.savedAt = 1797150000;
    double k = 1.0;
    for (const double f : SweepFrequencies(c.context.plan)) {
        StepRatio s;
        s.frequency = f * (1.0 + 1e-4);  // as played: whole periods
        s.ratio = {{1.0 / (3.0 + k), -k / 7.0}, 1e-5 / k};
        c.open.push_back(s);
        // The short's ratio is 0.1 of the open's and the load's is 0.3 of it, with the same sigma.
        // For k = 1 that gives open 0.25 - 0.1429i, short 0.025 - 0.01429i and load 0.075 -
        // 0.04286i.
        s.ratio.value *= 0.1;
        c.shortCircuit.push_back(s);
        s.ratio.value *= 3.0;
        c.load.push_back(s);
        k += 1.0;
    }
    return c;
}

TEST(SweepCalibrationFile, TextRestoresEveryNumber) {
    const StoredSweepCalibration c = Sample();
    const std::string text = SweepCalibrationText(c);
    const SweepCalibrationRead read = ParseSweepCalibration(text);
    ASSERT_TRUE(read.ok) << read.error;
    // Writing the parsed calibration again must give the same text byte for byte. The loop below
    // still compares one field of each kind directly.
    EXPECT_EQ(SweepCalibrationText(read.calibration), text);
    EXPECT_TRUE(SweepContextDifferences(c.context, read.calibration.context).empty());
    ASSERT_EQ(read.calibration.load.size(), c.load.size());
    for (std::size_t k = 0; k < c.load.size(); ++k) {
        EXPECT_EQ(read.calibration.open[k].ratio.value, c.open[k].ratio.value);
        EXPECT_EQ(read.calibration.load[k].ratio.sigma, c.load[k].ratio.sigma);
        EXPECT_EQ(read.calibration.shortCircuit[k].frequency, c.shortCircuit[k].frequency);
    }
}

struct BadCase {
    std::string name;
    std::string from, to;  // the text's piece replaced, and what with
    std::string says;
};

class SweepCalibrationFileRefusal : public ::testing::TestWithParam<BadCase> {};

// Replaces the first occurrence of `from` in the sample's text. The assert stops a case from
// passing vacuously when the text no longer holds that piece. The parser must then refuse, with an
// error that contains `says`.
TEST_P(SweepCalibrationFileRefusal, SaysWhy) {
    std::string text = SweepCalibrationText(Sample());
    const std::size_t at = text.find(GetParam().from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, GetParam().from.size(), GetParam().to);
    const SweepCalibrationRead read = ParseSweepCalibration(text);
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find(GetParam().says), std::string::npos) << read.error;
}

// RepeatedField inserts a reverse-input line that the sample already writes, hence "twice".
// LoadWithoutItsResistor keeps the load steps but sets load-ohm to 0, so the two disagree.
// PlanBeyondTheRate asks for 30000 Hz with the sample rate at 48000. NoEndLine drops the final end
// line, so the parser finds the text cut short.
INSTANTIATE_TEST_SUITE_P(
    Texts, SweepCalibrationFileRefusal,
    ::testing::Values(
        BadCase{"StepsOfAnotherPlan", "per-octave 3", "per-octave 4", "not at the plan's"},
        BadCase{"LoadWithoutItsResistor", "load-ohm 10", "load-ohm 0", "disagree"},
        BadCase{"PlanBeyondTheRate", "to-hz 5000", "to-hz 30000", "the plan"},
        BadCase{"RepeatedField", "rserial-ohm", "reverse-input 0\nrserial-ohm", "twice"},
        BadCase{"UnreadableNumber", "sample-rate 48000", "sample-rate 48k", "unreadable"},
        BadCase{"NoEndLine", "end\n", "", "cut short"}),
    qx_test::CaseName());

}  // namespace
