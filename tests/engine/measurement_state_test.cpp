// Work modes, channel swap and the engine side of Start.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "tests/engine/engine_test_support.h"

namespace {

using qx_test::EngineTest;
using qx_test::SAMPLE_RATE;

using MeasurementStateTest = EngineTest;

// Calibration, Err and levels as a run leaves them, and resonators that have moved.
void LeaveTracesOfARun() {
    // Sets the global measurement state to nonzero values, so a test can tell which fields
    // BeginMeasurement resets and which it keeps.
    MeasurementState& s = measurementState;
    s.gain1 = 3.0;
    s.gain2 = -4.0;
    s.leak1 = 0.005;
    s.leak2 = -0.002;
    s.openLevel1 = 11.0;
    s.openLevel2 = 12.0;
    s.shortLevel1 = 13.0;
    s.shortLevel2 = 14.0;
    s.errValue = 42.42;
    s.driveLevel1 = 21.0;
    s.senseLevel2 = 26.0;
    // Tunes the resonators and steps a drive and a sense tone, leaving both filter coefficients
    // and history nonzero.
    signalMath.SetupResonators(1000, 20, SAMPLE_RATE);
    signalMath.StepDrive1(1000.0);
    signalMath.StepSense2(-1000.0);
}

TEST_F(MeasurementStateTest, BeginWithoutModeStoresParametersOnly) {
    LeaveTracesOfARun();
    // A copy of the resonators before the call, so the test can show that coefficients and history
    // are left unchanged.
    const CSignalMath resonators = signalMath;
    // With no mode set, the call returns false. It only stores series resistance and the two
    // frequencies, leaving calibration and resonators as they were.
    EXPECT_FALSE(BeginMeasurement(47.5, 123.4, 567.8, SAMPLE_RATE));
    const MeasurementState& s = measurementState;
    EXPECT_EQ(s.seriesResistance, 47.5);
    EXPECT_EQ(s.firstFrequency, 123.4);
    EXPECT_EQ(s.secondFrequency, 567.8);
    EXPECT_EQ(s.mode.load(), MODE_NONE);
    EXPECT_EQ(s.gain1, 3.0);
    EXPECT_EQ(s.gain2, -4.0);
    EXPECT_EQ(s.leak1, 0.005);
    EXPECT_EQ(s.openLevel2, 12.0);
    EXPECT_EQ(s.shortLevel1, 13.0);
    EXPECT_EQ(signalMath.b1[0], resonators.b1[0]);
    EXPECT_EQ(signalMath.driveHistory[1][0], resonators.driveHistory[1][0]);
    EXPECT_EQ(signalMath.senseHistory[1][1], resonators.senseHistory[1][1]);
}

// Every mode resets the calibration and tunes the resonators to the whole-hertz parts; Err,
// levels, mode, channel swap and block size stay.
TEST_F(MeasurementStateTest, BeginResetsCalibrationAndTunesToWholeHertz) {
    // Each of these four modes gets the same fresh state, and then the call must reset calibration
    // and tune the resonators.
    for (const MeasureMode mode : {MODE_CAL_OPEN, MODE_CAL_SHORT, MODE_MEASURE_1, MODE_MEASURE_2}) {
        LeaveTracesOfARun();
        SetMode(mode);
        // The channel swap and the block size are set beforehand so the test can show that Start
        // keeps them.
        SetReverseInput(1);
        measurementState.blockSampleCount.store(1234);
        // The frequencies 100.7 and 500.2 are stored as given, but the resonators are tuned as for
        // 100 and 500 Hz.
        EXPECT_TRUE(BeginMeasurement(100.0, 100.7, 500.2, SAMPLE_RATE)) << mode;
        const MeasurementState& s = measurementState;
        EXPECT_EQ(s.gain1, 1.0) << mode;
        EXPECT_EQ(s.gain2, 1.0) << mode;
        EXPECT_EQ(s.leak1, 0.0) << mode;
        EXPECT_EQ(s.leak2, 0.0) << mode;
        EXPECT_EQ(s.openLevel1, 0.0) << mode;
        EXPECT_EQ(s.openLevel2, 0.0) << mode;
        EXPECT_EQ(s.shortLevel1, 0.0) << mode;
        EXPECT_EQ(s.shortLevel2, 0.0) << mode;
        EXPECT_EQ(s.errValue, 42.42) << mode;
        EXPECT_EQ(s.driveLevel1, 21.0) << mode;
        EXPECT_EQ(s.senseLevel2, 26.0) << mode;
        EXPECT_EQ(s.firstFrequency, 100.7) << mode;
        EXPECT_EQ(s.mode.load(), mode);
        EXPECT_EQ(s.reverseInput.load(), 1);
        EXPECT_EQ(s.blockSampleCount.load(), 1234);

        // A reference tuned directly to the whole-hertz parts; its coefficients must match
        // exactly.
        CSignalMath tuned;
        tuned.SetupResonators(100, 500, SAMPLE_RATE);
        for (int tone = 0; tone < 2; ++tone) {
            EXPECT_EQ(signalMath.a0[tone], tuned.a0[tone]) << mode;
            EXPECT_EQ(signalMath.b1[tone], tuned.b1[tone]) << mode;
            EXPECT_EQ(signalMath.b2[tone], tuned.b2[tone]) << mode;
            // All three history entries of each tone, for both drive and sense, must start from
            // zero.
            for (int age = 0; age < 3; ++age) {
                EXPECT_EQ(signalMath.driveHistory[age][tone], 0.0) << mode;
                EXPECT_EQ(signalMath.senseHistory[age][tone], 0.0) << mode;
            }
        }
    }
}

// Start does not examine its arguments; frequencies beyond the integer range still tune without
// undefined behaviour (the sanitizer build checks the conversion).
TEST_F(MeasurementStateTest, BeginAcceptsAnyFrequency) {
    // 2147483648.0 is one past INT_MAX, so the conversion to whole hertz overflows; NaN and
    // infinities cannot convert at all.
    const double frequencies[] = {1e300,
                                  -1e300,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  2147483648.0,
                                  -0.9};
    SetMode(MODE_MEASURE_2);
    for (const double f : frequencies) {
        // The call returns true for each one, because a mode is set; the frequencies are not
        // checked.
        EXPECT_TRUE(BeginMeasurement(0.0, f, f, SAMPLE_RATE)) << f;
    }
}

TEST_F(MeasurementStateTest, ReverseInputIsZeroOrOne) {
    struct Case {
        int flag;
        int stored;
    };
    // Any nonzero flag is stored as 1, including INT_MIN and INT_MAX; only 0 is stored as 0.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}, {INT_MIN, 1}, {INT_MAX, 1}};
    for (const Case& c : cases) {
        SetReverseInput(c.flag);
        EXPECT_EQ(measurementState.reverseInput.load(), c.stored) << c.flag;
    }
}

}  // namespace
