#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "engine/sweep_point.h"

// The electrical parameters of a loudspeaker driver in free air: the voice coil (Re in series
// with Le) and the motional impedance, a parallel Res, Lces, Cmes resonating at fs.
struct SpeakerParameters {
    double re = 0.0;   // ohm
    double le = 0.0;   // henry
    double rle = 0.0;  // ohm across Le (lossy voice coil); 0 when the plain model was fitted
    double fs = 0.0;   // Hz
    double qms = 0.0;
    double qes = 0.0;
    double qts = 0.0;
    double res = 0.0;   // ohm: Re Qms / Qes
    double cmes = 0.0;  // farad: Qes / (2 pi fs Re)
    double lces = 0.0;  // henry: 1 / ((2 pi fs)^2 Cmes)
};

// One standard deviation of each fitted value, from the fit's covariance.
struct SpeakerUncertainty {
    double re = 0.0, le = 0.0, fs = 0.0, qms = 0.0, qes = 0.0;
};

// The model's impedance at `frequency` (Hz). Any thread.
std::complex<double> SpeakerImpedance(const SpeakerParameters& p, double frequency);

// Builds the parameters (derived values too) from Re, Le, fs, Qms, Qes; `rle` 0 for a plain
// voice coil. Any thread.
SpeakerParameters MakeSpeakerParameters(double re, double le, double fs, double qms, double qes,
                                        double rle = 0.0);

enum class SpeakerFitResult : std::int32_t {
    Ok = 0,
    TooFewPoints,  // fewer points than the model needs, or not ascending in frequency
    NoResonance,   // no impedance peak inside the sweep's range
    NotConverged,  // the least-squares refinement did not settle
};

struct SpeakerFitOptions {
    // Fit a lossy voice coil (Le with a resistance across it), as real drivers need above a
    // few kHz; the plain model leaves it out.
    bool lossyInductance = false;
};

struct SpeakerFit {
    SpeakerFitResult result = SpeakerFitResult::TooFewPoints;
    SpeakerParameters parameters;  // the fitted values (the start values when not converged)
    SpeakerUncertainty uncertainty;
    double residual = 0.0;  // RMS of |Z_model - Z| / |Z| over the points
    int iterations = 0;
};

// Fits the driver model to a free-air impedance curve: Re from the real part's floor, fs at
// the impedance peak, Qms and Qes from the peak's height and its -3 dB width (sqrt(r0) points),
// then Levenberg-Marquardt on the complex impedance with relative weights. Any thread.
SpeakerFit FitSpeaker(const std::vector<SweepPoint>& points, const SpeakerFitOptions& options = {});

// A short English description of `result`. Any thread.
const char* SpeakerFitResultText(SpeakerFitResult result);
