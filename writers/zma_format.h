#pragma once

#include "engine/unit_text.h"
#include "writers/sweep_report.h"
#include "writers/sweep_text.h"

// ZMA: "frequency |Z| phase" per line, separated by blanks, with no header: the curve files
// loudspeaker design programs read.

// The points (six significant digits, the phase in degrees with four decimals); the driver's
// text sheet goes aside unless `curveAlone`, so the output stays a plain curve. Any thread.
SweepText ZmaSweep(const SweepReport& report, Charset charset, bool curveAlone);
