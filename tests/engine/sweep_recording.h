#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine/speaker_fit.h"
#include "engine/sweep_plan.h"

// Modelled recordings of a sweep: the stimulus through a device in series with R serial,
// captured by a sound card with the faults a real one has. The sense voltage is computed in
// continuous time from the partial fractions of the circuit's transfer function, so each step
// holds its exact transient as well as its steady state.
namespace qx_test {

// Z(s) = N(s) / D(s), coefficients in ascending powers of s. A device that no rational
// function describes (a power-law voice coil) sets `exact`: each step's steady state then
// follows it, and N / D, a near circuit, carries the transients between the steps, which the
// analysis skips.
struct RationalImpedance {
    std::vector<double> numerator;
    std::vector<double> denominator;
    std::function<std::complex<double>(double frequency)> exact;

    // Z at `frequency` (Hz); an open circuit is infinite.
    std::complex<double> At(double frequency) const;
};

RationalImpedance Open();
RationalImpedance Short();
RationalImpedance Resistor(double r);
RationalImpedance SeriesRL(double r, double l);
RationalImpedance SeriesRC(double r, double c);
RationalImpedance ParallelRC(double r, double c);
RationalImpedance ParallelRL(double r, double l);
// A driver: Re and its voice coil in series with the parallel Res, Lces, Cmes of `p`. Plain and
// LR-2 coils are rational; the power-law and fractional coils are exact at each step, with a
// plain coil of the same reactance at 1 kHz for the transients.
RationalImpedance Speaker(const SpeakerParameters& p);

// The sound card's faults; all off by default.
struct CardModel {
    double outputGain = 1.0;        // drive amplitude / stimulus amplitude
    double gainMismatchDb = 0.0;    // sense input gain relative to the drive input
    double senseDelayFrames = 0.0;  // sense input lags the drive input (fractions too)
    double crosstalkDb = -std::numeric_limits<double>::infinity();  // drive into sense
    double noiseDbfs = -std::numeric_limits<double>::infinity();    // RMS on each input
    double inputOhms = std::numeric_limits<double>::infinity();     // each input's resistance
    bool quantise = false;  // 16-bit steps, clipped at full scale
    double clockPpm = 0.0;  // the inputs' clock runs fast of the output's by this much
    std::uint32_t seed = 1;
};

// The card the targets name: 0.5 dB and 0.37-frame mismatch, -70 dB crosstalk, -85 dBFS noise,
// 20 kohm inputs, 16-bit.
CardModel RealisticSweepCard();

// What comes before the stimulus in the recording, and how the channels are wired.
struct Capture {
    double seriesOhms = 100.0;
    CardModel card;
    std::int64_t leadingFrames = 0;                                      // before the marker
    double leadingNoiseDbfs = -std::numeric_limits<double>::infinity();  // RMS, on both inputs
    std::int64_t trailingFrames = 0;  // after the stimulus' last frame
    bool swapInputs = false;          // sense on the left input, drive on the right
};

// Interleaved stereo frames (drive left, sense right unless swapped), full scale = 1.
std::vector<double> RecordSweep(const SweepPlan& plan, const RationalImpedance& device,
                                const Capture& capture);

}  // namespace qx_test
