#pragma once

#include <cstdint>

#include "engine/vector_reading.h"

// Which step of open, short, load and device the user is at, judged from what the run
// publishes; the windows word each step (ui/calibration_hint.h). Plain standard C++.

enum class NextStep {
    PressStart,         // no run: open leads, Calibrating open, Start
    LearningOpen,       // keep the leads open
    ShortAfterOpen,     // open learnt: short the leads, Calibrating short
    LearningShort,      // keep the leads shorted
    OpenAfterShort,     // short learnt, open missing: open the leads, Calibrating open
    LoadOrDevice,       // both learnt: a measure mode, with the load step or the device
    LearningLoad,       // keep the known resistor in place
    DeviceAfterLoad,    // load learnt: the device in place of the resistor
    Measuring,          // calibrated; no load step (R serial taken as entered)
    MeasuringWithLoad,  // calibrated with the load step
    OpenMissing,        // measuring without a settled open correction
    ShortMissing,       // measuring without a settled short correction
};

// What a front end knows of the run.
struct StepFacts {
    bool running = false;
    std::int32_t mode = 0;  // MeasureMode of the latest block
    CalibrationState open = CalibrationState::NotLearnt;
    CalibrationState shortCircuit = CalibrationState::NotLearnt;
    CalibrationState load = CalibrationState::NotLearnt;
    bool learningLoad = false;    // the load step is on
    bool awaitingDevice = false;  // the load step ended; the leads have not changed since
};

// The step the user is at. Any thread.
NextStep JudgeStep(const StepFacts& facts);
