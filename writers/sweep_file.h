#pragma once

#include <string>
#include <vector>

#include "engine/sweep_point.h"

// Impedance curves as text files: CSV with one row per frequency (frequency_hz, impedance_ohm,
// phase_deg, resistance_ohm, reactance_ohm, uncertainty_ohm) and ZMA (frequency, magnitude,
// phase, separated by blanks). Standard C++ only.

enum class SweepFileFormat {
    Csv,
    Zma,
};

// What reading a curve made of it.
struct SweepFileRead {
    bool ok = false;
    std::vector<SweepPoint> points;  // in file order, when ok
    std::string error;               // one line, naming the line of the file, when not ok
};

// Reads a curve from either format: separators may be commas, semicolons, tabs or blanks;
// lines before the first row of numbers (a header, comments) and lines starting with '*',
// '#', ';' or '"' are skipped. A CSV header that names frequency_hz, impedance_ohm and
// phase_deg picks those columns; otherwise the first three are frequency (Hz), |Z| (ohm) and
// phase (degrees). A row that is not three finite numbers with a positive frequency and a
// magnitude not below zero is an error. Any thread.
SweepFileRead ParseSweepFile(const std::string& text);

// The curve as a file's text in `format`, numbers with enough digits to read back the same
// values to 1e-9 relative. Any thread.
std::string FormatSweepFile(const std::vector<SweepPoint>& points, SweepFileFormat format);
