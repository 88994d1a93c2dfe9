#pragma once

#include <cstddef>
#include <vector>

#include "engine/sweep_analysis.h"

// Whether a kept sweep standard still holds: a new sweep of the same leads, step by step,
// against the kept one, with the allowance the meter's kept calibration gets from one block.

// How a new sweep of a standard's leads compares with the kept one.
struct SweepConfirmation {
    bool confirmed = false;       // every step within its allowance
    std::size_t steps = 0;        // steps compared; 0 when the sweeps are of different plans
    double worstFrequency = 0.0;  // Hz, the step furthest beyond (or least within) its allowance
    double worstDeviation = 0.0;  // |new - kept| / |kept| there
    double worstExcess = 0.0;     // |new - kept| / allowance there; above 1 is stale
    // What every step shares: the mean of (new - kept) / kept, weighted by each step's
    // variance, as a fraction, and its distance from none in its own allowance.
    double commonDeviation = 0.0;
    double commonExcess = 0.0;  // above 1 is stale
};

// Compares `check` with `kept`, step for step (the same plan, so the same frequencies as
// played): a step holds when its ratio lies within 6 sigma (of both together) plus the drift
// floor of the kept ratio (3e-5 of it plus 1e-7) from the kept one. A change common to every
// step (the inputs' gain, the leads' resistance) must also stay within 6 sigma of the steps'
// weighted mean plus the same relative floor: many steps see a smaller one than each alone. Not
// confirmed, with no steps, when the two differ in length or in a step's frequency. Any
// thread.
SweepConfirmation ConfirmSweepStandard(const std::vector<StepRatio>& kept,
                                       const std::vector<StepRatio>& check);
