#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sweep_analysis.h"
#include "engine/sweep_plan.h"

// A sweep's open, short (and load) standards kept on disk with the context they were swept in,
// so that a later sweep in the same context corrects its device with them.

// What the standards depend on. Empty device names stand for recordings: such a run does not
// compare the devices.
struct SweepCalibrationContext {
    std::string inputDevice;
    std::string outputDevice;
    SweepPlan plan;                     // from, to, per octave, rate, level, step timing
    double seriesResistance = 0.0;      // R serial, ohm
    int reverseInput = 0;               // the drive on the right input
    double loadOhms = 0.0;              // the known resistor, ohm; 0 without a load sweep
    double loadTolerancePercent = 0.0;  // its tolerance, %
};

// The standards and where they came from: one step per plan frequency each (frequency and
// ratio with its sigma); `load` is empty without a load sweep.
struct StoredSweepCalibration {
    SweepCalibrationContext context;
    std::vector<StepRatio> open;
    std::vector<StepRatio> shortCircuit;
    std::vector<StepRatio> load;
    std::int64_t savedAt = 0;  // seconds since 1970-01-01 UTC
};

// The outcome of reading a sweep calibration: `error` is one line when it failed.
struct SweepCalibrationRead {
    bool ok = false;
    std::string error;
    StoredSweepCalibration calibration;
};

// The calibration as text (a header line, one "key value" line per field, a standard's steps
// on one line, an end line), every number to the digits that restore it exactly. Any thread.
std::string SweepCalibrationText(const StoredSweepCalibration& calibration);
// Parses SweepCalibrationText's output; refuses the meter's calibration and text of another
// kind, an unknown, missing, repeated or unreadable field, a plan that does not validate,
// standards whose steps are not the plan's frequencies, and text cut short. Any thread.
SweepCalibrationRead ParseSweepCalibration(const std::string& text);

// Writes `calibration` to `path` whole or not at all, creating missing folders. Returns an empty
// string, or one line saying what failed. Any thread; blocks on the file system.
std::string SaveSweepCalibration(const std::string& path,
                                 const StoredSweepCalibration& calibration);
// Reads the sweep calibration at `path`; the error names the file. Any thread; blocks on the
// file system.
SweepCalibrationRead LoadSweepCalibration(const std::string& path);

// What differs between the context the standards were swept in and a run's, one phrase each
// ("the points per octave: 12, now 6"), in a fixed order; empty when they serve the run. Any
// thread.
std::vector<std::string> SweepContextDifferences(const SweepCalibrationContext& learnt,
                                                 const SweepCalibrationContext& run);

// The sweep calibration file in the user's data folder, beside the meter's:
// $XDG_DATA_HOME/Brennadel/QX/sweep-calibration.txt (~/.local/share without it); empty when
// neither the variable nor HOME is set. Any thread.
std::string DefaultSweepCalibrationPath();
