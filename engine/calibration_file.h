#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/vector_analysis.h"

// A vector calibration kept on disk with the context it was learnt in, so that a later run in
// the same context can start from it and a run in another one refuses it.

// What a calibration depends on. Empty device names stand for a run without a sound card
// (recordings): such a run does not compare the devices or the output level.
struct CalibrationContext {
    std::string inputDevice;
    std::string outputDevice;
    int sampleRate = 0;                  // Hz
    double outputLevelDb = 0.0;          // dB relative to full scale
    double seriesResistance = 0.0;       // R serial, ohm
    double frequencies[VECTOR_TONES]{};  // Hz
    int reverseInput = 0;                // the drive on the right input
    double loadOhms = 0.0;               // the known resistor, ohm; 0 without a load step
    double loadTolerancePercent = 0.0;   // its tolerance, %
};

// A calibration and where it came from.
struct StoredCalibration {
    CalibrationContext context;
    VectorCalibration values;
    std::int64_t savedAt = 0;  // seconds since 1970-01-01 UTC
};

// The outcome of reading a calibration: `error` is one line when it failed.
struct CalibrationRead {
    bool ok = false;
    std::string error;
    StoredCalibration calibration;
};

// The calibration as text (a header line, one "key value" line per field, an end line), every
// number to the digits that restore it exactly. Any thread.
std::string CalibrationText(const StoredCalibration& calibration);
// Parses CalibrationText's output; refuses text of another kind, an unknown, missing,
// repeated or unreadable field, and text cut short (no end line). Any thread.
CalibrationRead ParseCalibration(const std::string& text);

// Writes `calibration` to `path` whole or not at all (a temporary file beside it, renamed
// over it), creating missing folders. Returns an empty string, or one line saying what failed.
// Any thread; blocks on the file system.
std::string SaveCalibration(const std::string& path, const StoredCalibration& calibration);
// Reads the calibration at `path`; the error names the file. Any thread; blocks on the file
// system.
CalibrationRead LoadCalibration(const std::string& path);

// What differs between the context a calibration was learnt in and a run's, one phrase each
// ("the sample rate: 48000 Hz, now 44100 Hz"), in a fixed order; empty when the calibration
// serves the run. Any thread.
std::vector<std::string> ContextDifferences(const CalibrationContext& learnt,
                                            const CalibrationContext& run);

// The calibration file in the user's data folder: $XDG_DATA_HOME/Brennadel/QX/calibration.txt,
// or ~/.local/share/... without it; empty when neither the variable nor HOME is set. Any thread.
std::string DefaultCalibrationPath();

// "42 s", "12 min", "3.5 h", "2 days": how long ago `savedAt` (seconds since 1970) was. Any
// thread.
std::string CalibrationAge(std::int64_t savedAt, std::int64_t now);
