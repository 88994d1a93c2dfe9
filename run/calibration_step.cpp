/*
 * Judges the user's step from a front end's facts, in a fixed order. No run is checked first, then
 * the load step in any mode, then the open and short states that the latest block's mode calls
 * for.
 */
#include "run/calibration_step.h"

#include "engine/measure_mode.h"

NextStep JudgeStep(const StepFacts& f) {
    if (!f.running) {
        return NextStep::PressStart;
    }
    if (f.learningLoad) {
        return NextStep::LearningLoad;
    }
    // Only Settled counts as learnt; every other state counts as missing.
    const bool open = f.open == CalibrationState::Settled;
    const bool shorted = f.shortCircuit == CalibrationState::Settled;
    const bool load = f.load == CalibrationState::Settled;
    switch (f.mode) {
        case MODE_CAL_OPEN:
            if (!open) {
                return NextStep::LearningOpen;
            }
            return shorted ? NextStep::LoadOrDevice : NextStep::ShortAfterOpen;
        case MODE_CAL_SHORT:
            if (!shorted) {
                return NextStep::LearningShort;
            }
            return open ? NextStep::LoadOrDevice : NextStep::OpenAfterShort;
        case MODE_MEASURE_1:
        case MODE_MEASURE_2:
            // When both are missing, the open one is reported first.
            if (!open) {
                return NextStep::OpenMissing;
            }
            if (!shorted) {
                return NextStep::ShortMissing;
            }
            if (f.awaitingDevice) {
                return NextStep::DeviceAfterLoad;
            }
            return load ? NextStep::MeasuringWithLoad : NextStep::Measuring;
        // Any other mode, MODE_NONE included, asks for Start even while the run is running.
        default:
            return NextStep::PressStart;
    }
}
