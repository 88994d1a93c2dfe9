// The vector method through the whole run on the modelled card with every fault it has: the
// user's steps one second each, the load step with a resistor of R serial's value, the leads
// changed on the card while the run goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/impedance_values.h"
#include "tests/sim/accuracy_grid.h"
#include "tests/sim/vector_sequence.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// Where the card's converters show a change of the leads made `rewireAt` frames into a played
// block: the frame of the captured blocks, counted from that block's first.
int CapturedFrameOfChange(const VirtualSoundCard& card, int rewireAt) {
    return rewireAt + card.Imperfections().latencyFrames + VirtualSoundCard::kConverterDelayFrames;
}

struct AccuracyCase {
    GridRow row;
    // The line output as most cards have; parts of an ohm or so from a headphone output, which
    // leaves them the level (and a large capacitor the time constant) that 0.05 % in a second
    // needs.
    double outputOhm;
};

void PrintTo(const AccuracyCase& c, std::ostream* os) {
    *os << c.row.name << " from " << c.outputOhm << " ohm";
}

std::string AccuracyName(const ::testing::TestParamInfo<AccuracyCase>& param) {
    return param.param.row.name;
}

class VectorAccuracyEndToEnd : public ::testing::TestWithParam<AccuracyCase> {};

// After open, short, load and the part, one second each, the part's last reading lies within
// 0.05 % of its impedance at both tones, and within what the reading says of itself.
TEST_P(VectorAccuracyEndToEnd, ReadsThePartWithinFiveHundredthsOfAPercent) {
    const GridRow& g = GetParam().row;
    VirtualSoundCard card(g.seriesResistance, g.sampleRate, EveryFaultCard(GetParam().outputOhm));
    VectorSteps steps;
    steps.loadOhms = g.seriesResistance;
    const VectorSequenceResult run =
        RunVectorSequence(card, g.device, steps, g.firstFrequency, g.secondFrequency);
    const VectorReading& r = run.measure.back().vector;
    ASSERT_TRUE(r.valid);
    EXPECT_FALSE(r.settling);
    EXPECT_EQ(r.open, CalibrationState::Settled);
    EXPECT_EQ(r.shortCircuit, CalibrationState::Settled);
    EXPECT_EQ(r.load, CalibrationState::Settled);
    EXPECT_EQ(r.loadCheck, LoadCheck::Ok);
    const ToneTruth truth = NominalImpedance(g.device, g.firstFrequency, g.secondFrequency);
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const double error = RelativeError(r, truth, k);
        EXPECT_LE(error, 5e-4) << "tone " << k << ", " << g.device.Describe();
        EXPECT_LE(error, 5.0 * r.tones[k].uncertainty / std::abs(truth.z[k])) << "tone " << k;
    }
}

// Every decade from 1 ohm to 100 kohm with the R serial a user picks, D 0.001 to 1000, series
// and parallel, L and C, tones from 20 Hz to 20 kHz, at 44.1, 48 and 96 kHz.
const AccuracyCase ACCURACY_CASES[] = {
    // 1.6 mF: the slowest time constant of the grid.
    {MakeGridRow(1.0, 0.001, true, false, 20.0, 100.0, 44100), kHeadphoneOutputOhm},
    {MakeGridRow(1.0, 1.0, false, true, 4000.0, 19800.0, 44100), kHeadphoneOutputOhm},
    {MakeGridRow(std::sqrt(10.0), 0.001, true, true, 20.0, 100.0, 44100), kLineOutputOhm},
    {MakeGridRow(10.0, 1.0, false, false, 100.0, 500.0, 44100), kLineOutputOhm},
    {MakeGridRow(std::sqrt(1e3), 1000.0, true, true, 1000.0, 5000.0, 44100), kLineOutputOhm},
    {MakeGridRow(100.0, 1.0, false, true, 4000.0, 19800.0, 44100), kLineOutputOhm},
    {MakeGridRow(1e3, 1000.0, true, false, 1000.0, 5000.0, 44100), kLineOutputOhm},
    {MakeGridRow(10e3, 0.001, true, false, 20.0, 100.0, 44100), kLineOutputOhm},
    {MakeGridRow(100e3, 0.001, true, true, 4000.0, 19800.0, 44100), kLineOutputOhm},
    {MakeGridRow(100e3, 1.0, false, true, 4000.0, 20000.0, 48000), kLineOutputOhm},
    {MakeGridRow(1.0, 1.0, false, false, 4000.0, 20000.0, 96000), kHeadphoneOutputOhm},
    {MakeGridRow(std::sqrt(1e5), 1.0, true, false, 20.0, 100.0, 96000), kLineOutputOhm},
};

INSTANTIATE_TEST_SUITE_P(Grid, VectorAccuracyEndToEnd, ::testing::ValuesIn(ACCURACY_CASES),
                         AccuracyName);

// The ESR of an electrolytic, 47 uF with 0.2 ohm read at 1 kHz, within half a percent.
TEST(VectorEsrEndToEnd, ReadsTheEsrOfAnElectrolytic) {
    const GridRow g = EsrRow();
    VirtualSoundCard card(g.seriesResistance, g.sampleRate, EveryFaultCard());
    VectorSteps steps;
    steps.loadOhms = g.seriesResistance;
    const VectorSequenceResult run =
        RunVectorSequence(card, g.device, steps, g.firstFrequency, g.secondFrequency);
    const VectorReading& r = run.measure.back().vector;
    ASSERT_TRUE(r.valid);
    EXPECT_FALSE(r.settling);
    const ImpedanceValues values = DeriveImpedanceValues(r.tones[0].z, g.firstFrequency);
    EXPECT_NEAR(values.series.resistance, 0.2, 0.2 * 5e-3);
    EXPECT_NEAR(values.series.capacitance, 47e-6, 47e-6 * 5e-4);
}

struct RewireCase {
    std::string name;
    int sampleRate;
    double seriesResistance;
    DeviceUnderTest before, after;
    double fraction;  // where in the played block the leads change
};

void PrintTo(const RewireCase& c, std::ostream* os) {
    *os << c.name;
}

class VectorRewireEndToEnd : public ::testing::TestWithParam<RewireCase> {};

// With the leads changed while the run goes on, no reading shown from the change on is more
// than 0.1 % from the new part's final reading, the first comes at most two blocks after the
// block that holds the change, and the final one is the part's impedance.
TEST_P(VectorRewireEndToEnd, ReadsTheNewPartWithinTwoBlocks) {
    const RewireCase& c = GetParam();
    VirtualSoundCard card(c.seriesResistance, c.sampleRate, EveryFaultCard());
    const double f1 = 100.0, f2 = 500.0;
    MeterRun run(card, c.seriesResistance, f1, f2, MODE_CAL_OPEN);
    run.Hold(MODE_CAL_OPEN, DeviceUnderTest::Open(), 1.0);
    run.Hold(MODE_CAL_SHORT, DeviceUnderTest::Short(), 1.0);
    run.HoldLoad(c.seriesResistance, 1.0);
    run.Hold(MODE_MEASURE_2, c.before, 1.0);

    const int rewireAt = static_cast<int>(std::lround(c.fraction * kBlockFrames));
    const int changeBlock = CapturedFrameOfChange(card, rewireAt) / kBlockFrames;
    std::vector<BlockRecord> after{run.Play(MODE_MEASURE_2, c.after, rewireAt)};
    for (int i = 0; i < 5; ++i) {
        after.push_back(run.Play(MODE_MEASURE_2, c.after));
    }
    const VectorReading& last = after.back().vector;
    ASSERT_TRUE(last.valid);
    ASSERT_FALSE(last.settling);
    const ToneTruth truth = NominalImpedance(c.after, f1, f2);
    const ToneTruth final{{last.tones[0].z, last.tones[1].z}};
    int first = -1;
    for (int i = changeBlock; i < static_cast<int>(after.size()); ++i) {
        const VectorReading& r = after[static_cast<std::size_t>(i)].vector;
        ASSERT_TRUE(r.valid);
        if (r.settling) {
            continue;
        }
        first = first < 0 ? i - changeBlock : first;
        for (int k = 0; k < VECTOR_TONES; ++k) {
            EXPECT_LE(RelativeError(r, final, k), 1e-3)
                << "block " << i - changeBlock << " after the change, tone " << k;
        }
    }
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 2);
    for (int k = 0; k < VECTOR_TONES; ++k) {
        EXPECT_LE(RelativeError(last, truth, k), 5e-4) << "tone " << k;
    }
}

const RewireCase REWIRE_CASES[] = {
    {"ConnectACoilMidBlock", 44100, 100.0, DeviceUnderTest::Open(),
     DeviceUnderTest::SeriesRL(30.0, 50e-3), 0.5},
    {"SwapACoilForACapacitorAtTheBlockStart", 44100, 100.0, DeviceUnderTest::SeriesRL(30.0, 50e-3),
     DeviceUnderTest::SeriesRC(2.0, 4.7e-6), 0.0},
    {"ShortedLeadsOpenedOntoAResistorNearTheBlockEnd", 48000, 10.0, DeviceUnderTest::Short(),
     DeviceUnderTest::Resistor(4.7), 0.97},
    {"ResistorNudgedByTwoTenthsOfAPercent", 44100, 1e3, DeviceUnderTest::Resistor(1e3),
     DeviceUnderTest::Resistor(1002.0), 0.3},
    {"HighImpedanceSwappedAt96kHz", 96000, 100e3, DeviceUnderTest::ParallelRC(47e3, 1e-9),
     DeviceUnderTest::SeriesRC(1e3, 10e-9), 0.6},
};

INSTANTIATE_TEST_SUITE_P(Leads, VectorRewireEndToEnd, ::testing::ValuesIn(REWIRE_CASES),
                         [](const ::testing::TestParamInfo<RewireCase>& param) {
                             return param.param.name;
                         });

struct StepCase {
    std::string name;
    GridRow row;
    double fraction;  // where in each step's first played block its standard is connected
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name << " " << c.row.name;
}

class VectorCalibrationEndToEnd : public ::testing::TestWithParam<StepCase> {};

// Each calibration step, its standard connected part way into a block, has settled two blocks
// after that block, and the part then reads within 0.05 %.
TEST_P(VectorCalibrationEndToEnd, EachStepUsableAfterTwoBlocks) {
    const StepCase& c = GetParam();
    const GridRow& g = c.row;
    VirtualSoundCard card(g.seriesResistance, g.sampleRate, EveryFaultCard());
    const int rewireAt = static_cast<int>(std::lround(c.fraction * kBlockFrames));
    ASSERT_LT(CapturedFrameOfChange(card, rewireAt), kBlockFrames);
    VectorSteps steps;
    const double threeBlocks = 3.0 * kBlockFrames / g.sampleRate;
    steps.open = steps.shortLeads = steps.load = steps.measure = threeBlocks;
    steps.loadOhms = g.seriesResistance;
    steps.rewireFraction = c.fraction;
    const VectorSequenceResult run =
        RunVectorSequence(card, g.device, steps, g.firstFrequency, g.secondFrequency);
    ASSERT_EQ(run.open.size(), 3U);
    EXPECT_EQ(run.open.back().vector.open, CalibrationState::Settled);
    EXPECT_EQ(run.shortLeads.back().vector.shortCircuit, CalibrationState::Settled);
    EXPECT_EQ(run.load.back().vector.load, CalibrationState::Settled);
    const VectorReading& r = run.measure.back().vector;
    ASSERT_TRUE(r.valid);
    EXPECT_FALSE(r.settling);
    const ToneTruth truth = NominalImpedance(g.device, g.firstFrequency, g.secondFrequency);
    for (int k = 0; k < VECTOR_TONES; ++k) {
        EXPECT_LE(RelativeError(r, truth, k), 5e-4) << "tone " << k;
    }
}

const StepCase STEP_CASES[] = {
    {"AtTheBlockStart", MakeGridRow(100.0, 1.0, false, false, 100.0, 500.0, 44100), 0.0},
    {"MidBlock", MakeGridRow(std::sqrt(10.0), 1.0, true, false, 1000.0, 5000.0, 44100), 0.5},
    {"LateInTheBlockAt48kHz", MakeGridRow(3e3, 0.001, true, true, 20.0, 100.0, 48000), 0.85},
    {"HighImpedanceAt96kHz", MakeGridRow(50e3, 1.0, false, true, 4000.0, 20000.0, 96000), 0.3},
};

INSTANTIATE_TEST_SUITE_P(Steps, VectorCalibrationEndToEnd, ::testing::ValuesIn(STEP_CASES),
                         [](const ::testing::TestParamInfo<StepCase>& param) {
                             return param.param.name;
                         });

}  // namespace
