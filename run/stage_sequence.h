#pragma once

#include <string>
#include <vector>

#include "engine/measure_mode.h"
#include "engine/meter_stage.h"

class MeasurementRun;

// What a two-tone measurement is asked to do.
struct MeterStageOptions {
    MeasureMode method = MODE_MEASURE_2;  // the measuring mode of the load and device stages
    double loadOhms = 0.0;                // the load step's resistor, ohm; 0: no load step
    bool calibrated = false;              // a kept calibration stands in for open, short and load
    bool device = true;                   // false: the sequence ends with the calibration
};

// The stages a measurement records, in the order the user wires them: open and shorted leads
// and the load when `options` names its resistor (none of them with a kept calibration), then
// the device unless `options` leaves it out. Any thread.
std::vector<MeterStage> MeterStagesFor(const MeterStageOptions& options);

// The work mode a stage's blocks are analysed in: the calibration's for open and short, the
// measuring mode `method` for the load (which learns nothing on the specified path) and the
// device. Any thread.
MeasureMode MeterStageMode(MeterStage stage, MeasureMode method);

// What the user is asked to do before the stage: "Leave the leads open, with nothing between
// them.", "Short the leads together.", "Connect the known resistor of `loadOhms` ohm between
// the leads." (as %g), "Connect the device between the leads.". Any thread.
std::string MeterStagePrompt(MeterStage stage, double loadOhms);

// Puts `run` into `stage` from the next block on: a load step in progress ends, the stage's
// work mode is selected, and the load stage begins the load step of `options.loadOhms`.
// Control thread.
void EnterMeterStage(MeasurementRun& run, MeterStage stage, const MeterStageOptions& options);
