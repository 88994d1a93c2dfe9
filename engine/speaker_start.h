#pragma once

#include <vector>

#include "engine/speaker_fit.h"

// Start values for the loudspeaker fit, read from the curve's shape.

// The start values, or why there are none.
struct SpeakerStart {
    SpeakerFitResult result = SpeakerFitResult::Ok;
    SpeakerParameters parameters;
};

// A plain-coil driver from the curve: Re from the real part's floor, fs at the impedance peak,
// Qms and Qes from the peak's height and its -3 dB width (sqrt(r0) points), Le from the top
// point's reactance; NoResonance without an interior peak. Any thread.
SpeakerStart EstimateSpeaker(const std::vector<SweepPoint>& points);

// Start values of `model`'s coil on `base`'s motional values: a regression on the coil part of
// the curve above the resonance, and fallbacks; several for LR-2. Any thread.
std::vector<SpeakerParameters> CoilStarts(const std::vector<SweepPoint>& points,
                                          const SpeakerParameters& base, CoilModel model);
