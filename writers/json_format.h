#pragma once

#include <string>

#include "engine/unit_text.h"
#include "writers/sweep_report.h"
#include "writers/sweep_text.h"

// JSON: the sweep as {"points": [...], "speaker": {...}}, numbers at six significant digits and
// null where one is not finite; the driver's values as one object.

// The points, one object per line, and the driver's values as "speaker" when fitted. Any
// thread.
SweepText JsonSweep(const SweepReport& report, Charset charset, bool curveAlone);

// The driver's values as one JSON object: every value, the coil model kept, the fit's grade,
// each model tried, each Vas method, and "uncertainty" with one sigma per value. Needs a fitted
// driver. Any thread.
std::string JsonSheet(const SweepReport& report);

// JsonSheet as a file's text, with its line end. Any thread.
std::string JsonSheetFile(const SweepReport& report, Charset charset);

struct ReadingStyle;
struct VectorStyle;
// How JSON writes a two-tone run's and a vector run's readings (json_readings.cpp).
extern const ReadingStyle kJsonReadings;
extern const VectorStyle kJsonVectorReadings;
