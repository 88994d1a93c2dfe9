#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/impedance_correction.h"
#include "engine/sweep_plan.h"

// The analysis of one recording of a sweep's stimulus: where it starts, and per step the drive
// and sense phasors and their ratio with its scatter.

// Which of the two inputs, after the swap that `reverse` asks for.
enum class SweepChannel : std::int32_t {
    Drive = 0,
    Sense = 1,
};

enum class SweepAnalysisResult : std::int32_t {
    Ok = 0,
    BadPlan,            // the plan does not validate
    SilentChannel,      // a channel recorded nothing (below one 16-bit step)
    StimulusNotFound,   // no marker on the drive channel
    RecordingTooShort,  // the recording ends before the last step's window
    Clipped,            // a sample of the stimulus at or beyond the clip level
    WrongStimulus,      // the drive holds something else than the plan's steps
};

struct SweepAnalysisOptions {
    bool reverse = false;                  // drive on the right input, sense on the left
    double clipLevel = 32767.0 / 32768.0;  // |sample| that counts as clipped, full scale = 1
    // The leads-open step: a sense channel with nothing on it is then what is expected.
    bool senseMayBeSilent = false;
};

// What one step measured.
struct StepRatio {
    double frequency = 0.0;        // Hz, as played
    std::complex<double> drive{};  // phasor, full scale = 1, time origin at the window start
    std::complex<double> sense{};
    ComplexEstimate ratio;  // sense / drive, sigma from the fit's residual or from
                            // the difference of the window's halves, the larger
    bool settling = false;  // the halves differ beyond their noise: still settling
};

struct SweepRatios {
    SweepAnalysisResult result = SweepAnalysisResult::BadPlan;
    SweepChannel channel = SweepChannel::Drive;  // with SilentChannel and Clipped
    int input = 0;                               // the same as a recording channel: 0 left, 1 right
    std::int64_t startFrame = 0;                 // the marker's first frame in the recording
    double markerScore = 0.0;  // normalised correlation of the marker found, 0 .. 1
    int wrongStep = -1;        // with WrongStimulus: the first step that did not fit
    // Recorded frames per played frame: the inputs' clock against the output's, measured from
    // the drive's tones; 1 when they agree within 5 ppm (the windows then lie as planned).
    double clockRatio = 1.0;
    std::vector<StepRatio> steps;  // one per plan frequency, ascending, when Ok
};

// Finds the stimulus in `frameCount` interleaved stereo frames (full scale = 1) and analyses
// every step. Allocates; any thread, typically a worker: it takes some milliseconds per second
// of recording.
SweepRatios AnalyseSweepRecording(const SweepPlan& plan, const double* frames,
                                  std::size_t frameCount, const SweepAnalysisOptions& options = {});

// A one-line English description of an analysis' outcome, naming the channel where it
// matters, e.g. "the sense channel (right input) is clipped". Any thread.
std::string DescribeSweepAnalysis(const SweepRatios& ratios);
