#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "cli/command_line.h"
#include "engine/sweep_calibration_file.h"
#include "run/sweep_run.h"

// Kept sweep calibrations on qx-cli's command line: --calibration FILE on sweep and analyze
// --sweep, the context a sweep compares it with, and the file `calibrate --sweep` writes.

// Declares --calibration FILE for a sweep command. Main thread.
void AddSweepCalibrationOption(CommandLine& line, const std::string& description);

// The context of a sweep with `setup`: on the sound card with `devices` (the stream's default
// devices, named) when given, of recordings otherwise. Main thread.
SweepCalibrationContext SweepRunContext(const SweepRunSetup& setup,
                                        const std::vector<SoundDevice>* devices);

// Hands the standards in `path` to `run` for a sweep in `context`; says on `err` that they are
// used and how old they are. Throws InputError with one line when the file is unreadable, is no
// sweep calibration, or was swept in another context (naming each difference). Returns when it
// was made (seconds since 1970-01-01 UTC). Main thread.
std::int64_t UseSweepCalibration(const std::string& path, const SweepCalibrationContext& context,
                                 SweepRun& run, std::ostream& err);

// Checks the kept short of `run` against `check`, a new sweep of shorted leads of the same
// plan: says on `err` that the calibration made at `savedAt` is confirmed, or throws InputError
// with one line naming the worst frequency and its deviation (the calibration is stale). Main
// thread.
void ConfirmSweepCalibration(const std::string& path, std::int64_t savedAt, const SweepRun& run,
                             const std::vector<StepRatio>& check, std::ostream& err);

// Writes the open, short (and load) sweeps of `run` with `context` to `path`, whole or not at
// all, and says so on `out`. Throws InputError when it cannot. Main thread.
void WriteSweepCalibration(const SweepRun& run, const SweepCalibrationContext& context,
                           const std::string& path, std::ostream& out);

// The file `calibrate --sweep` writes without --output: the user's data folder's. Throws
// InputError when there is no data folder (neither XDG_DATA_HOME nor HOME). Main thread.
std::string DefaultSweepCalibrationFile();
