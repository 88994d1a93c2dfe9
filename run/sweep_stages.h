#pragma once

#include <vector>

#include "run/sweep_run.h"

// The stages a sweep measurement records, in the order the user wires them: open and shorted
// leads and the load when `setup` names its resistor (none of the three when it is
// calibrated), the device, then the added mass when
// `options` gives one, and with the driver fitted the second mass and the box when it gives
// them; with the driver fitted each swept driver stage is followed by its refining stage (no
// rewiring). Any thread.
std::vector<SweepStage> SweepStagesFor(const SweepRunSetup& setup,
                                       const SweepComputeOptions& options);
