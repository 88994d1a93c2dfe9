/*
 * Holds the one process-wide MeasurementState and the calls that write it. The UI thread sets the
 * mode, the swap and the display link through atomics. BeginMeasurement stores the run parameters,
 * resets the calibration to unity gain with no leak and no levels, and tunes the resonators in
 * signalMath. ResetMeasurementState zeroes every field.
 */
#include "engine/measurement_state.h"

#include "engine/safe_convert.h"
#include "engine/signal_math.h"

MeasurementState measurementState;

void SetMode(MeasureMode mode) {
    measurementState.mode.store(mode);
}

void SetReverseInput(int flag) {
    measurementState.reverseInput.store(flag != 0 ? 1 : 0);
}

void AttachDisplay(DisplayValues* values, RefreshTarget* target) {
    measurementState.display.store(values);
    measurementState.refreshTarget.store(target);
}

bool BeginMeasurement(double seriesResistance, double firstFrequency, double secondFrequency,
                      int sampleRate) {
    MeasurementState& s = measurementState;
    // The parameters are stored even when no mode is chosen and false is returned.
    s.seriesResistance = seriesResistance;
    s.firstFrequency = firstFrequency;
    s.secondFrequency = secondFrequency;
    if (s.mode.load() == MODE_NONE) {
        return false;
    }
    // Gain 1 and leak 0 are the neutral corrections, whereas ResetMeasurementState sets the gains
    // to 0.
    s.gain1 = 1.0;
    s.gain2 = 1.0;
    s.leak1 = 0.0;
    s.leak2 = 0.0;
    s.openLevel1 = 0.0;
    s.openLevel2 = 0.0;
    s.shortLevel1 = 0.0;
    s.shortLevel2 = 0.0;
    // The resonators take whole-hertz values from SaturatingTruncate.
    signalMath.SetupResonators(SaturatingTruncate(firstFrequency),
                               SaturatingTruncate(secondFrequency), sampleRate);
    return true;
}

void ResetMeasurementState() {
    MeasurementState& s = measurementState;
    s.mode.store(MODE_NONE);
    s.reverseInput.store(0);
    s.blockSampleCount.store(0);
    s.display.store(nullptr);
    s.refreshTarget.store(nullptr);
    s.seriesResistance = s.firstFrequency = s.secondFrequency = 0.0;
    s.gain1 = s.gain2 = s.leak1 = s.leak2 = 0.0;
    s.openLevel1 = s.openLevel2 = s.shortLevel1 = s.shortLevel2 = 0.0;
    s.errValue = 0.0;
    s.driveLevel1 = s.dutLevel1 = s.senseLevel1 = 0.0;
    s.driveLevel2 = s.dutLevel2 = s.senseLevel2 = 0.0;
}
