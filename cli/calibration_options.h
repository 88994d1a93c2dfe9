#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "audio/stream_choice.h"
#include "cli/command_line.h"
#include "cli/measurement_options.h"
#include "engine/calibration_file.h"

// Kept vector calibrations on qx-cli's command line: --calibration FILE to use one, the context
// a run compares it with, and the file `calibrate` writes.

// Declares --calibration FILE. Main thread.
void AddCalibrationOption(CommandLine& line, const std::string& description);

// The context of a run with `parameters` at `sampleRate`: on the sound card when `choice` is
// given (its devices and level), of recordings otherwise; `loadOhm` 0 without a load step.
// Any thread.
CalibrationContext RunContext(const MeasurementParameters& parameters, int sampleRate,
                              const RunOptions& run, double loadOhm, const StreamChoice* choice);

// The calibration in `path` for a run in `context`; says on `err` that it is used and how old it
// is. Throws InputError with one line when the file is unreadable, is no calibration, lacks the
// open or short step, or was learnt in another context (naming each difference). Main thread.
VectorCalibration UseCalibration(const std::string& path, const CalibrationContext& context,
                                 std::ostream& err);

// The file `calibrate` writes without --output: the user's data folder's. Throws InputError when
// there is no data folder (neither XDG_DATA_HOME nor HOME). Main thread.
std::string DefaultCalibrationFile();
