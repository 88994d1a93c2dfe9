#pragma once

#include <string>

#include "engine/sweep_calibration_file.h"
#include "run/sweep_run.h"

// The standards a sweep run recorded (open, short, and the load when `context` names its
// resistor), with their context and the time now, ready to be saved. Control thread, the run
// idle with those stages recorded.
StoredSweepCalibration SweepCalibrationOf(const SweepRun& run,
                                          const SweepCalibrationContext& context);

// Saves SweepCalibrationOf(run, context) to `path`; an empty text, or one line saying why the
// file was not written. Control thread.
std::string KeepSweepStandards(const std::string& path, const SweepRun& run,
                               const SweepCalibrationContext& context);
