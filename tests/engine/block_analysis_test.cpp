// Block analysis: the six levels with the sense correction, the rule of each work mode, and the
// hand-over to the display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/engine_test_support.h"

namespace {

using qx_test::Block;
using qx_test::BLOCK_VALUES;
using qx_test::EngineTest;
using qx_test::FRAMES;
using qx_test::MakeBlock;
using qx_test::RlDeviceBlock;
using qx_test::ScaledChannels;

const double ONE_THIRD = 1.0 / 3.0;

// Drive tones at both frequencies on the left channel only; the tests derive the right one.
Block DriveBlock(int index) {
    return MakeBlock({{100.0, 12000.0, 0.0}, {500.0, 12000.0, 0.0}},
                     static_cast<long>(index) * FRAMES);
}

class BlockAnalysis : public EngineTest {
  protected:
    // Analyses the next block of a continuous signal whose blocks `make` returns.
    template <typename Make>
    void AnalyseBlocks(int count, Make make) {
        for (int i = 0; i < count; ++i) {
            Block block = make(blockIndex++);
            ProcessInputBlock(block.data());
        }
    }
    // The right channel is the drive divided by 2^shift.
    void AnalyseScaled(int count, int rightShift, int leftShift = 0) {
        AnalyseBlocks(count,
                      [&](int i) { return ScaledChannels(DriveBlock(i), leftShift, rightShift); });
    }
    void AnalyseSilence(int count) {
        AnalyseBlocks(count, [](int) { return Block(BLOCK_VALUES, 0); });
    }

    int blockIndex = 0;
};

const MeasurementState& state = measurementState;

// Sense and device levels relative to the drive level, at both tones, for channels in an exact
// ratio: c = gain x s - (d - gain x s) x leak with s = d x senseShare.
TEST_F(BlockAnalysis, LevelsFollowTheCorrectedSenseSignal) {
    struct Case {
        const char* name;
        int rightShift;
        int reverse;
        double gain1, leak1, gain2, leak2;
        double sense1, dut1, sense2, dut2;  // relative to the drive level
    };
    const Case cases[] = {
        {"equal channels", 0, 0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0},
        {"half sense, gain per tone", 1, 0, 2.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.5, 0.5},
        {"half sense, leak per tone", 1, 0, 1.0, 0.01, 1.0, -0.01, 0.495, 0.505, 0.505, 0.495},
        {"gain and leak", 0, 0, 2.0, 0.01, 0.5, -0.01, 2.01, 1.01, 0.505, 0.495},
        {"reversed: drive on the right", 1, 1, 1.0, 0.0, 4.0, 0.0, 0.5, 0.5, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        SetUp();
        Start(MODE_MEASURE_1);
        SetMode(MODE_NONE);  // levels only, no rule
        measurementState.gain1 = c.gain1;
        measurementState.leak1 = c.leak1;
        measurementState.gain2 = c.gain2;
        measurementState.leak2 = c.leak2;
        SetReverseInput(c.reverse);
        blockIndex = 0;
        // Reversed, the left channel carries half the drive on the right.
        AnalyseScaled(2, c.reverse != 0 ? 0 : c.rightShift, c.reverse != 0 ? c.rightShift : 0);
        ASSERT_GT(state.driveLevel1, 1000.0) << c.name;
        ASSERT_GT(state.driveLevel2, 1000.0) << c.name;
        const double tolerance = 1e-12;
        EXPECT_NEAR(state.senseLevel1 / state.driveLevel1, c.sense1, tolerance) << c.name;
        EXPECT_NEAR(state.dutLevel1 / state.driveLevel1, c.dut1, tolerance) << c.name;
        EXPECT_NEAR(state.senseLevel2 / state.driveLevel2, c.sense2, tolerance) << c.name;
        EXPECT_NEAR(state.dutLevel2 / state.driveLevel2, c.dut2, tolerance) << c.name;
    }
}

// The levels are the sums frame by frame, as a separate calculator forms them, bit for bit, for
// block sizes around any grouping of frames the analysis may use.
TEST_F(BlockAnalysis, LevelsAreTheFrameByFrameMeans) {
    const Block source = RlDeviceBlock(0);
    for (const int frames : {1, 2, 255, 256, 257, 511, 512, 513, 4097, FRAMES}) {
        SetUp();
        Start(MODE_MEASURE_1);
        SetMode(MODE_NONE);
        measurementState.gain1 = 1.37;
        measurementState.gain2 = 0.81;
        measurementState.leak1 = 0.0031;
        measurementState.leak2 = -0.007;
        measurementState.blockSampleCount.store(2 * frames);
        CSignalMath reference = signalMath;
        double sums[6] = {};
        for (int n = 0; n < frames; ++n) {
            const double drive = source[static_cast<std::size_t>(2 * n)];
            const double sense = source[static_cast<std::size_t>(2 * n + 1)];
            const double d1 = reference.StepDrive1(drive);
            const double s1 = reference.StepSense1(sense);
            const double d2 = reference.StepDrive2(drive);
            const double s2 = reference.StepSense2(sense);
            const double c1 = 1.37 * s1 - (d1 - 1.37 * s1) * 0.0031;
            const double c2 = 0.81 * s2 - (d2 - 0.81 * s2) * -0.007;
            const double values[6] = {d1, d1 - c1, c1, d2, d2 - c2, c2};
            for (int i = 0; i < 6; ++i) {
                sums[i] += std::fabs(values[i]);
            }
        }
        Block block = source;
        ProcessInputBlock(block.data());
        const double levels[6] = {state.driveLevel1, state.dutLevel1, state.senseLevel1,
                                  state.driveLevel2, state.dutLevel2, state.senseLevel2};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(levels[i], sums[i] / frames) << frames << " frames, level " << i;
        }
        for (int age = 0; age < 3; ++age) {
            for (int tone = 0; tone < 2; ++tone) {
                EXPECT_EQ(signalMath.driveHistory[age][tone], reference.driveHistory[age][tone]);
                EXPECT_EQ(signalMath.senseHistory[age][tone], reference.senseHistory[age][tone]);
            }
        }
    }
}

TEST_F(BlockAnalysis, ReverseInputSwapsDriveAndSense) {
    for (const int flag : {0, 1, 2, -1}) {
        SetUp();
        Start(MODE_MEASURE_1);
        SetMode(MODE_NONE);
        SetReverseInput(flag);
        AnalyseBlocks(1, [](int i) { return DriveBlock(i); });  // right channel silent
        const bool swapped = flag != 0;
        EXPECT_EQ(state.driveLevel1 == 0.0, swapped) << "flag " << flag;
        EXPECT_EQ(state.senseLevel1 == 0.0, !swapped) << "flag " << flag;
        EXPECT_EQ(state.driveLevel2 == 0.0, swapped) << "flag " << flag;
        EXPECT_EQ(state.senseLevel2 == 0.0, !swapped) << "flag " << flag;
    }
}

// Crosstalk of 1/64 of the drive into the sense channel, with leaks and open levels already
// learnt: leaks keep two thirds, open levels one half, and the Err uses the levels measured with
// the old leaks.
TEST_F(BlockAnalysis, CalOpenAveragesLeaksAndOpenLevels) {
    Start(MODE_CAL_OPEN);
    measurementState.leak1 = 0.003;
    measurementState.leak2 = -0.006;
    measurementState.openLevel1 = 7.0;
    measurementState.openLevel2 = 3.0;
    display.resistance = display.inductance = display.capacitance = 5.0;
    AnalyseScaled(1, 6);

    // c = d/64 - (63/64) d x leak, the block's sense share; the leak takes a third of it.
    const double share1 = 1.0 / 64 - 63.0 / 64 * 0.003;
    const double share2 = 1.0 / 64 + 63.0 / 64 * 0.006;
    EXPECT_NEAR(state.senseLevel1 / state.driveLevel1, share1, 1e-12);
    EXPECT_NEAR(state.senseLevel2 / state.driveLevel2, share2, 1e-12);
    EXPECT_NEAR(state.leak1, (share1 + 2 * 0.003) / 3, 1e-12);
    EXPECT_NEAR(state.leak2, (share2 - 2 * 0.006) / 3, 1e-12);
    EXPECT_DOUBLE_EQ(state.openLevel1, (7.0 + state.senseLevel1) * 0.5);
    EXPECT_DOUBLE_EQ(state.openLevel2, (3.0 + state.senseLevel2) * 0.5);
    EXPECT_DOUBLE_EQ(display.errValue, 342.03);  // (share1 + share2) in ten-thousandths
    EXPECT_EQ(display.resistance, 0.0);
    EXPECT_EQ(display.inductance, 0.0);
    EXPECT_EQ(display.capacitance, 0.0);
}

TEST_F(BlockAnalysis, CalOpenStoresTheLeakLimitItself) {
    Start(MODE_CAL_OPEN);
    AnalyseScaled(1, 5);  // crosstalk 1/32: a third of it is above 0.01
    EXPECT_EQ(state.leak1, 0.01);
    EXPECT_EQ(state.leak2, 0.01);
    AnalyseScaled(3, 5);
    EXPECT_EQ(state.leak1, 0.01);
    EXPECT_EQ(state.leak2, 0.01);
}

// Half the drive on the sense channel: the first block doubles the gains; the second, corrected,
// is balanced. The Err follows the block's ratios, not the gains; the short levels keep two
// thirds.
TEST_F(BlockAnalysis, CalShortMultipliesGainsAndAveragesShortLevels) {
    Start(MODE_CAL_SHORT);
    measurementState.shortLevel1 = 30.0;
    measurementState.shortLevel2 = 60.0;
    AnalyseScaled(1, 1);
    EXPECT_EQ(state.gain1, 2.0);
    EXPECT_EQ(state.gain2, 2.0);
    EXPECT_DOUBLE_EQ(display.errValue, 20000.0);
    EXPECT_EQ(state.dutLevel1, state.driveLevel1 * 0.5);
    EXPECT_DOUBLE_EQ(state.shortLevel1, (2 * 30.0 + state.dutLevel1) * ONE_THIRD);
    EXPECT_DOUBLE_EQ(state.shortLevel2, (2 * 60.0 + state.dutLevel2) * ONE_THIRD);

    const double short1 = state.shortLevel1;
    const double short2 = state.shortLevel2;
    AnalyseScaled(1, 1);
    EXPECT_EQ(state.gain1, 2.0);
    EXPECT_EQ(state.gain2, 2.0);
    EXPECT_EQ(display.errValue, 0.0);
    EXPECT_EQ(state.dutLevel1, 0.0);
    EXPECT_DOUBLE_EQ(state.shortLevel1, 2 * short1 * ONE_THIRD);
    EXPECT_DOUBLE_EQ(state.shortLevel2, 2 * short2 * ONE_THIRD);
}

// The gain is multiplied by the ratio of drive to corrected sense, so after one block it is the
// raw ratio with the old gain's sign, limited to +-10.
TEST_F(BlockAnalysis, CalShortGainTakesTheRawRatioWithinLimits) {
    struct Case {
        const char* name;
        double gainBefore;
        int rightShift;
        double gainAfter;
    };
    const Case cases[] = {
        {"ratio 16", 1.0, 4, 10.0},
        {"ratio 16, negative gain", -0.75, 4, -10.0},
        {"ratio 8, negative gain", -1.0, 3, -8.0},
        {"ratio 8, small gain", 0.3, 3, 8.0},
    };
    for (const Case& c : cases) {
        SetUp();
        Start(MODE_CAL_SHORT);
        measurementState.gain1 = measurementState.gain2 = c.gainBefore;
        blockIndex = 0;
        AnalyseScaled(1, c.rightShift);
        EXPECT_NEAR(state.gain1, c.gainAfter, 1e-12) << c.name;
        EXPECT_NEAR(state.gain2, c.gainAfter, 1e-12) << c.name;
    }
}

// The silent blocks right after Start: a ratio that is not a number leaves the gains alone, so
// the first real short block still finds the true gain; the Err shows out of range.
TEST_F(BlockAnalysis, CalShortSilentBlocksLeaveGainsUnchanged) {
    Start(MODE_CAL_SHORT);
    AnalyseSilence(3);
    EXPECT_EQ(state.gain1, 1.0);
    EXPECT_EQ(state.gain2, 1.0);
    EXPECT_EQ(state.shortLevel1, 0.0);
    EXPECT_EQ(display.errValue, ERR_OVERFLOW);
    AnalyseScaled(1, 1);
    EXPECT_EQ(state.gain1, 2.0);
    EXPECT_EQ(state.gain2, 2.0);
}

// Drive without sense: the ratio is infinite, so the gain goes to the upper limit (not a number
// is the only ratio that is skipped).
TEST_F(BlockAnalysis, CalShortSilentSenseTakesUpperLimit) {
    Start(MODE_CAL_SHORT);
    AnalyseBlocks(1, [](int i) { return DriveBlock(i); });
    EXPECT_EQ(state.gain1, 10.0);
    EXPECT_EQ(state.gain2, 10.0);
    EXPECT_EQ(display.errValue, ERR_OVERFLOW);
}

TEST_F(BlockAnalysis, CalOpenSilentBlockIsNotBalanced) {
    Start(MODE_CAL_OPEN);
    AnalyseSilence(1);
    EXPECT_EQ(state.leak1, -0.01);
    EXPECT_EQ(state.leak2, -0.01);
    EXPECT_EQ(state.openLevel1, 0.0);
    EXPECT_EQ(state.openLevel2, 0.0);
    EXPECT_EQ(display.errValue, ERR_OVERFLOW);
}

// The measure rules hand the solvers' results to the display in the right fields.
TEST_F(BlockAnalysis, MeasureModesShowTheSolverResults) {
    Start(MODE_MEASURE_2);
    AnalyseBlocks(10, RlDeviceBlock);
    double r = 0, c = 0, l = 0;
    signalMath.SolveSecondMethod(state.dutLevel1, state.senseLevel1, state.dutLevel2,
                                 state.senseLevel2, 100.0, 500.0, 100.0, r, c, l);
    EXPECT_EQ(display.resistance, r);
    EXPECT_EQ(display.inductance, l);
    EXPECT_EQ(display.capacitance, c);
    EXPECT_NEAR(display.resistance, 30.0, 0.3);
    EXPECT_NEAR(display.inductance, 50.0, 0.5);
    EXPECT_EQ(display.capacitance, 0.0);
    EXPECT_EQ(display.errValue, ERR_OVERFLOW);

    SetMode(MODE_MEASURE_1);
    AnalyseBlocks(1, RlDeviceBlock);
    double c1 = 0;
    signalMath.SolveFirstMethodL(state.driveLevel1, state.dutLevel1, state.senseLevel1, 100.0,
                                 100.0, r, l);
    signalMath.SolveFirstMethodC(state.driveLevel1, state.dutLevel1, state.senseLevel1, 100.0,
                                 100.0, r, c1);
    EXPECT_EQ(display.resistance, r);
    EXPECT_EQ(display.inductance, l);
    EXPECT_EQ(display.capacitance, c1);
    EXPECT_NEAR(display.inductance, 50.0, 1.0);
    EXPECT_GT(display.capacitance, 0.0);
    EXPECT_EQ(display.errValue, ERR_OVERFLOW);
}

// The short level is subtracted from the device level; below it, the device level is 0.
TEST_F(BlockAnalysis, MeasureModesSubtractTheShortLevel) {
    Start(MODE_MEASURE_2);
    AnalyseBlocks(2, RlDeviceBlock);
    const double raw1 = state.dutLevel1;  // short levels still 0
    const double raw2 = state.dutLevel2;
    ASSERT_GT(raw1, 100.0);

    struct Case {
        const char* name;
        MeasureMode mode;
        double short1, short2;
        double dut1, dut2;
    };
    const Case cases[] = {
        {"second method, both reduced", MODE_MEASURE_2, 40.0, 50.0, raw1 - 40.0, raw2 - 50.0},
        {"second method, above the level", MODE_MEASURE_2, raw1 * 2, raw2 + 1.0, 0.0, 0.0},
        {"first method, first frequency only", MODE_MEASURE_1, 40.0, 50.0, raw1 - 40.0, raw2},
    };
    for (const Case& c : cases) {
        SetUp();
        Start(c.mode);
        blockIndex = 0;
        measurementState.shortLevel1 = c.short1;
        measurementState.shortLevel2 = c.short2;
        AnalyseBlocks(2, RlDeviceBlock);
        EXPECT_DOUBLE_EQ(state.dutLevel1, c.dut1) << c.name;
        EXPECT_DOUBLE_EQ(state.dutLevel2, c.dut2) << c.name;
    }
}

// The current test: a sense level must be more than ten times the open level, at both
// frequencies in the second method; a failed block shows 0 in all three fields.
TEST_F(BlockAnalysis, MeasureModesCurrentTest) {
    Start(MODE_MEASURE_2);
    AnalyseBlocks(3, RlDeviceBlock);
    const double sense1 = state.senseLevel1;
    const double sense2 = state.senseLevel2;
    // Open levels at which the third block's quotient is exactly 10 and just above it.
    const auto openFor = [](double sense) {
        double open = sense / 10.0;
        while (sense / open > 10.0) {
            open = std::nextafter(open, 2 * open);
        }
        while (sense / open < 10.0) {
            open = std::nextafter(open, 0.0);
        }
        return open;
    };
    const double exact1 = openFor(sense1);
    const double exact2 = openFor(sense2);
    ASSERT_EQ(sense1 / exact1, 10.0);
    ASSERT_EQ(sense2 / exact2, 10.0);
    const double above1 = sense1 / 10.5;
    const double above2 = sense2 / 10.5;

    struct Case {
        const char* name;
        MeasureMode mode;
        double open1, open2;
        bool passes;
    };
    const Case cases[] = {
        {"first method, exactly ten", MODE_MEASURE_1, exact1, 1e30, false},
        {"first method, above ten", MODE_MEASURE_1, above1, 1e30, true},
        {"second method, exactly ten at first", MODE_MEASURE_2, exact1, above2, false},
        {"second method, exactly ten at second", MODE_MEASURE_2, above1, exact2, false},
        {"second method, both above ten", MODE_MEASURE_2, above1, above2, true},
        {"no open calibration", MODE_MEASURE_2, 0.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SetUp();
        Start(c.mode);
        blockIndex = 0;
        AnalyseBlocks(2, RlDeviceBlock);
        measurementState.openLevel1 = c.open1;
        measurementState.openLevel2 = c.open2;
        display.resistance = display.inductance = display.capacitance = -1.0;
        AnalyseBlocks(1, RlDeviceBlock);
        ASSERT_EQ(state.senseLevel1, sense1) << c.name;
        EXPECT_EQ(display.inductance > 1.0, c.passes) << c.name;
        if (!c.passes) {
            EXPECT_EQ(display.resistance, 0.0) << c.name;
            EXPECT_EQ(display.inductance, 0.0) << c.name;
            EXPECT_EQ(display.capacitance, 0.0) << c.name;
        }
        EXPECT_EQ(display.errValue, ERR_OVERFLOW) << c.name;
    }
}

// No signal and no open calibration: 0 / 0 fails the test in both measure modes.
TEST_F(BlockAnalysis, MeasureModesSilentBlockShowsZero) {
    for (const MeasureMode mode : {MODE_MEASURE_1, MODE_MEASURE_2}) {
        SetUp();
        Start(mode);
        display.resistance = display.inductance = display.capacitance = -1.0;
        AnalyseSilence(1);
        EXPECT_EQ(display.resistance, 0.0) << mode;
        EXPECT_EQ(display.inductance, 0.0) << mode;
        EXPECT_EQ(display.capacitance, 0.0) << mode;
        EXPECT_EQ(display.errValue, ERR_OVERFLOW) << mode;
    }
}

// Every block reaches the display and asks for one refresh; without a rule (no work mode) the
// result fields keep their values and the Err carries the last figure.
TEST_F(BlockAnalysis, EveryBlockIsHandedOver) {
    Start(MODE_CAL_SHORT);
    AnalyseScaled(1, 1);
    EXPECT_EQ(refresh.count, 1);
    SetMode(MODE_NONE);
    display.resistance = 1.5;
    display.inductance = 2.5;
    display.capacitance = 3.5;
    display.errValue = -7.0;
    AnalyseScaled(1, 1);
    EXPECT_EQ(refresh.count, 2);
    EXPECT_EQ(display.resistance, 1.5);
    EXPECT_EQ(display.inductance, 2.5);
    EXPECT_EQ(display.capacitance, 3.5);
    EXPECT_DOUBLE_EQ(display.errValue, 20000.0);
}

// Blocks of 0 and 1 values hold no frame: nothing is read and the resonators do not move.
TEST_F(BlockAnalysis, BlocksWithoutFramesReadNothing) {
    Start(MODE_CAL_SHORT);
    AnalyseScaled(1, 1);
    const CSignalMath before = signalMath;
    for (const std::int32_t count : {0, 1}) {
        measurementState.blockSampleCount.store(count);
        std::int16_t lone = 32767;
        ProcessInputBlock(&lone);
        for (int age = 0; age < 3; ++age) {
            for (int tone = 0; tone < 2; ++tone) {
                EXPECT_EQ(signalMath.driveHistory[age][tone], before.driveHistory[age][tone]);
                EXPECT_EQ(signalMath.senseHistory[age][tone], before.senseHistory[age][tone]);
            }
        }
        EXPECT_EQ(state.gain1, 2.0) << count;
        EXPECT_EQ(state.gain2, 2.0) << count;
    }
    EXPECT_EQ(refresh.count, 3);
}

}  // namespace
