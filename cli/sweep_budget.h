#pragma once

#include <ostream>
#include <vector>

#include "engine/sweep_point.h"
#include "engine/unit_text.h"
#include "run/sweep_run.h"

// Prints each point's uncertainty budget (sweep --verbose): one row per frequency with every
// term in ohms (k = 1) and the expanded uncertainty U, spelled for `charset`; a point without
// a known drive (a curve read from a file) is left out. Main thread.
void PrintSweepBudget(std::ostream& out, const std::vector<SweepPoint>& points,
                      const SweepRunSetup& setup, Charset charset);
