#pragma once

#include <QString>
#include <string>

#include "engine/sweep_calibration_file.h"
#include "run/sweep_run.h"

// The sweep window's kept calibration: the open, short (and load) sweeps of a finished
// sequence, in the file `qx-cli calibrate --sweep` writes, found again by a later sweep in the
// same context.

// The context of `run`'s sweeps on the devices named (empty names: a source without a card).
// Any thread.
SweepCalibrationContext SweepWindowContext(const SweepRun& run, const std::string& inputDevice,
                                           const std::string& outputDevice);

// Whether the sweep calibration file at `path` holds standards swept in `context`; they are
// then in `kept`. An empty path, a missing, unreadable or foreign file, or another context, is
// none. UI thread; blocks on the file system.
bool FindKeptSweepCalibration(const std::string& path, const SweepCalibrationContext& context,
                              StoredSweepCalibration& kept);

// Keeps the open, short (and with a known resistor load) sweeps of `run` with `context` in the
// sweep calibration file at `path`, whole or not at all; an empty string, or one sentence saying
// why not. UI thread; blocks on the file system.
QString KeepSweepCalibration(const std::string& path, const SweepRun& run,
                             const SweepCalibrationContext& context);
