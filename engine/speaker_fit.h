#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/sweep_point.h"

// How the voice coil's impedance beyond Re is modelled.
enum class CoilModel : std::int32_t {
    Plain = 0,   // j w Le
    Lr2,         // j w Le + (j w L2 R2) / (R2 + j w L2): L2 with R2 across it, in series with Le
    PowerLaw,    // Krm w^Erm + j Kxm w^Exm
    Fractional,  // K (j w)^n
};
inline constexpr CoilModel kCoilModels[] = {CoilModel::Plain, CoilModel::Lr2, CoilModel::PowerLaw,
                                            CoilModel::Fractional};

// The model's word in qx-cli's --coil and in the JSON output: plain, lr2, wright, leach. Any
// thread.
const char* CoilModelKey(CoilModel model);
// The model of `key`; false for an unknown word. Any thread.
bool ParseCoilModel(std::string_view key, CoilModel& model);
// How many values the coil model has. Any thread.
int CoilModelValues(CoilModel model);

// The electrical parameters of a loudspeaker driver: the voice coil (Re in series with the
// coil's model) and the motional impedance, a parallel Res, Lces, Cmes resonating at fs.
struct SpeakerParameters {
    double re = 0.0;  // ohm
    double le = 0.0;  // henry (plain and LR-2 coils)
    double fs = 0.0;  // Hz
    double qms = 0.0;
    double qes = 0.0;
    double qts = 0.0;
    double res = 0.0;   // ohm: Re Qms / Qes
    double cmes = 0.0;  // farad: Qes / (2 pi fs Re)
    double lces = 0.0;  // henry: 1 / ((2 pi fs)^2 Cmes)
    CoilModel coil = CoilModel::Plain;
    double l2 = 0.0, r2 = 0.0;                          // henry, ohm (LR-2)
    double krm = 0.0, erm = 0.0, kxm = 0.0, exm = 0.0;  // power law (ohm at 1 rad/s)
    double fracK = 0.0, fracN = 0.0;                    // K (j w)^n (ohm at 1 rad/s)
};

// One standard deviation of each value of SpeakerParameters, by the same names; 0 for a value
// the model does not have or the fit held.
struct SpeakerUncertainty {
    double re = 0.0, le = 0.0, fs = 0.0, qms = 0.0, qes = 0.0, qts = 0.0, res = 0.0, cmes = 0.0,
           lces = 0.0, l2 = 0.0, r2 = 0.0, krm = 0.0, erm = 0.0, kxm = 0.0, exm = 0.0, fracK = 0.0,
           fracN = 0.0;
};

// The model's impedance at `frequency` (Hz). Any thread.
std::complex<double> SpeakerImpedance(const SpeakerParameters& p, double frequency);

// The coil's impedance beyond Re at `frequency` (Hz). Any thread.
std::complex<double> CoilImpedance(const SpeakerParameters& p, double frequency);

// Builds the parameters (derived values too) from Re, Le, fs, Qms, Qes, with a plain voice
// coil. Any thread.
SpeakerParameters MakeSpeakerParameters(double re, double le, double fs, double qms, double qes);

// The same driver with another coil: Le + L2 with R2 across it; the power law; K (j w)^n.
// Any thread.
SpeakerParameters WithLr2Coil(SpeakerParameters p, double le, double l2, double r2);
SpeakerParameters WithPowerLawCoil(SpeakerParameters p, double krm, double erm, double kxm,
                                   double exm);
SpeakerParameters WithFractionalCoil(SpeakerParameters p, double k, double n);

enum class SpeakerFitResult : std::int32_t {
    Ok = 0,
    TooFewPoints,  // fewer points than the model needs, or not ascending in frequency
    NoResonance,   // no impedance peak inside the sweep's range
    NotConverged,  // the least-squares refinement did not settle
    BadRe,         // the held Re is not positive, or not below the curve's real part
};

struct SpeakerFitOptions {
    bool autoCoil = true;               // try every coil model and keep the criterion's pick
    CoilModel coil = CoilModel::Plain;  // the model to fit when not autoCoil
    double fixedRe = 0.0;               // ohm: Re held at this value (a DC reading); 0 fits Re
};

// One coil model as tried on the curve.
struct CoilTrial {
    CoilModel model = CoilModel::Plain;
    SpeakerFitResult result = SpeakerFitResult::NotConverged;
    double residual = 0.0;   // RMS of |Z_model - Z| / |Z| over the points
    double criterion = 0.0;  // the information criterion (lower is better); inf when not fitted
};

struct SpeakerFit {
    SpeakerFitResult result = SpeakerFitResult::TooFewPoints;
    SpeakerParameters parameters;  // the fitted values (the start values when not converged)
    SpeakerUncertainty uncertainty;
    double residual = 0.0;  // RMS of |Z_model - Z| / |Z| over the points
    int iterations = 0;
    // Chi-square of the kept model with each point's uncertainty (0 when the points carry
    // none), and its degrees of freedom.
    double chiSquare = 0.0;
    int degreesOfFreedom = 0;
    std::vector<CoilTrial> trials;  // each model tried, in kCoilModels order
    // With Re held: the Re the same model finds when Re is fitted too, and its sigma.
    double freeRe = 0.0, freeReSigma = 0.0;
    // Covariance of (Re, fs, Qms, Qes) in SI units, row-major: what the mechanical values need.
    std::array<double, 16> motionalCovariance{};
};

// Fits the driver model to an impedance curve (free air or in a box): Re from the real part's
// floor, fs at the impedance peak, Qms and Qes from the peak's height and its -3 dB width
// (sqrt(r0) points), then Levenberg-Marquardt on the complex impedance jointly with the coil's
// model, each point weighted by its uncertainty (relative weights when the points carry
// none). With autoCoil every model is fitted and the one with the least Bayesian information
// criterion is kept. Any thread.
SpeakerFit FitSpeaker(const std::vector<SweepPoint>& points, const SpeakerFitOptions& options = {});

// A short English description of `result`. Any thread.
const char* SpeakerFitResultText(SpeakerFitResult result);

// A word for how well the model follows the curve, from its RMS residual: excellent (under
// 0.1 %), good (under 0.5 %), fair (under 2 %) or poor. Any thread.
const char* FitGrade(double residual);
