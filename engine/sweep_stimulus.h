#pragma once

#include <cstdint>
#include <vector>

#include "engine/sweep_plan.h"

// The stepped-sine stimulus of a sweep plan and where everything lies in it. Layout:
//   marker (0.1 s chirp) | 50 ms silence | step 0 | step 1 | ... | step n-1 | 10 ms fade-out
// Each step is a settling gap the analysis skips and then a window of a whole, even number of
// periods; it lasts a whole number of half periods, so that it starts and ends on a peak of
// the sine. The frequency changes there: the waveform has no jump and no kink, and its running
// integral no step, which would set a device's low resonance ringing through later steps. The
// first step fades in within its settling gap. Frames count from the marker's first frame.

// One step of the sweep.
struct SweepStep {
    double nominalFrequency = 0.0;  // Hz, from SweepFrequencies
    double frequency = 0.0;         // Hz, as played: windowPeriods periods in windowFrames
    double start = 0.0;             // where the step begins, in frames (between two frames)
    double startPhase = 0.0;        // radians at `start`: pi/2 or 3 pi/2
    std::int64_t windowStart = 0;   // first analysed frame (after the settling gap)
    std::int64_t windowFrames = 0;
    int windowPeriods = 0;  // even, so that each half of the window is whole periods
};

// Where the parts of a sweep's stimulus lie.
struct SweepLayout {
    double sampleRate = 0.0;
    double amplitude = 0.0;  // peak of marker and sine, full scale = 1
    std::int64_t markerFrames = 0;
    std::vector<SweepStep> steps;
    std::int64_t analysedFrames = 0;  // frames from the marker's start to the last window's end
    std::int64_t totalFrames = 0;     // the whole stimulus, fade-out included
};

// The layout of a plan; no steps when the plan is invalid. Any thread.
SweepLayout LayoutSweep(const SweepPlan& plan);

// The stimulus as samples of one channel, full scale = 1, every value |x| <= amplitude, so it
// converts to 16 bits without clipping. Play it on both outputs. Empty for an invalid plan.
// Allocates; any thread.
std::vector<double> GenerateSweepStimulus(const SweepPlan& plan);

// The same rounded to 16-bit values (x 32767). Allocates; any thread.
std::vector<std::int16_t> GenerateSweepStimulus16(const SweepPlan& plan);

// Seconds of sound of the whole stimulus of a plan; 0 for an invalid plan. Any thread.
double SweepStimulusSeconds(const SweepPlan& plan);
