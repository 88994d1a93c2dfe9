#pragma once

#include <string>
#include <vector>

#include "engine/sweep_point.h"

// Reading impedance curves back from text files: the CSV, ZMA and text tables the list of
// formats writes (format_list.h), and curves of other programs in the same shapes.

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
