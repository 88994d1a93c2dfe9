#pragma once

#include "engine/unit_text.h"
#include "writers/sweep_report.h"
#include "writers/sweep_text.h"

// CSV: one header line of machine names (frequency_hz, impedance_ohm, phase_deg,
// resistance_ohm, reactance_ohm, uncertainty_ohm), one row per frequency.

// Significant digits of a curve's numbers: the sweep's points are good to about 3e-5 of |Z|,
// and seven digits round each value by at most 5e-7 of itself, a sixtieth of that.
inline constexpr int kCsvCurveDigits = 7;

// The points, empty cells where a value is not finite; then, unless `curveAlone` (the sheet
// is written elsewhere), a blank line and the driver's values as "parameter,value,uncertainty,
// unit" rows at six digits. Any thread.
SweepText CsvSweep(const SweepReport& report, Charset charset, bool curveAlone);

struct ReadingStyle;
struct VectorStyle;
// How CSV writes a two-tone run's and a vector run's readings (csv_readings.cpp).
extern const ReadingStyle kCsvReadings;
extern const VectorStyle kCsvVectorReadings;
