#pragma once

#include <string>

#include "engine/unit_text.h"
#include "writers/sweep_report.h"
#include "writers/sweep_text.h"

// Text for people: the sweep as a table with units, the driver's values as a sheet of
// "name value ± sigma unit" lines, each spelled for the locale's character set.

// The points as a table, one row per frequency, each column right-aligned with the decimals of
// its finest uncertainty, then a blank line and the sheet when a driver was fitted. Any thread.
SweepText TextSweep(const SweepReport& report, Charset charset, bool curveAlone);

// The driver's values, one line each at the digits its sigma supports, the coil models tried
// and each Vas method; empty without a fitted driver. Any thread.
std::string TextSheet(const SweepReport& report, Charset charset);

struct ReadingStyle;
struct VectorStyle;
// How text writes a two-tone run's and a vector run's readings (text_readings.cpp).
extern const ReadingStyle kTextReadings;
extern const VectorStyle kTextVectorReadings;
