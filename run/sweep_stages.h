#pragma once

#include <vector>

#include "run/sweep_run.h"

// The stages a sweep measurement records, in the order the user wires them: open and shorted
// leads, the load when `setup` names its resistor, the device, with the driver fitted the device
// again around its resonance (no rewiring), then the added mass when `options` gives one, and
// with the driver fitted the second mass and the box when it gives them. Any thread.
std::vector<SweepStage> SweepStagesFor(const SweepRunSetup& setup,
                                       const SweepComputeOptions& options);
