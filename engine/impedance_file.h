#pragma once

#include <string>
#include <vector>

#include "engine/sweep_point.h"

// Reads an impedance curve from text: a ZMA file (frequency, |Z|, phase in degrees per line)
// or a CSV file (the same three columns, comma, semicolon or tab separated; QX's own CSV with
// its header, whose sixth column, the uncertainty, is kept). Lines that do not start with a
// number (headers, comments, a second table after a blank line) are skipped until the first
// row; a blank line after the rows ends them. False and a one-line `error` when the text holds
// fewer than 10 rows, a row that is not three finite numbers with a positive frequency and
// |Z|, or frequencies that do not rise. Allocates; any thread.
bool ReadImpedanceText(const std::string& text, std::vector<SweepPoint>& points,
                       std::string& error);
