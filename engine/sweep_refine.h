#pragma once

#include <vector>

#include "engine/sweep_analysis.h"
#include "engine/sweep_plan.h"

// A short second sweep around a resonance found on a coarse sweep, and the standards of the
// coarse plan carried over to its frequencies.

// 52 nominal keeps the steps within 1/48 octave once each is rounded to whole periods.
inline constexpr int SWEEP_REFINE_PER_OCTAVE = 52;
inline constexpr double SWEEP_REFINE_HALF_SPAN_OCTAVES = 0.25;

// The plan of the refining sweep around `resonance`: a quarter octave either side at 1/52
// octave (or the coarse plan's own spacing when that is finer), clipped to the coarse plan's
// range, with its rate, level and step timing. Where that would play longer than the coarse
// plan (a resonance near 20 Hz) the span narrows until it does not. False when the coarse plan
// is invalid or the resonance lies outside its range. Any thread.
bool RefiningPlan(const SweepPlan& coarse, double resonance, SweepPlan& refined);

// A standard's ratios at the frequencies of `device`'s steps: each complex ratio and its sigma
// interpolated linearly in log frequency between the standard's neighbouring steps, and held
// at the end values beyond them. The steps returned carry the device's frequencies, so they
// correct it as standards of its own plan would. Empty when `standard` is. Any thread.
std::vector<StepRatio> InterpolateStandard(const std::vector<StepRatio>& standard,
                                           const std::vector<StepRatio>& device);
