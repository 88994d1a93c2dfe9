#include "engine/speaker_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/levenberg_marquardt.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A peak lower than this multiple of Re is no resonance.
constexpr double kLeastPeakRatio = 1.2;

// Interpolates, on a log frequency axis, the frequency between points a and b where |Z|
// crosses `level`.
double CrossingFrequency(const SweepPoint& a, const SweepPoint& b, double level) {
    const double ma = a.Magnitude();
    const double mb = b.Magnitude();
    const double t = (ma == mb) ? 0.5 : (level - ma) / (mb - ma);
    return a.frequency * std::pow(b.frequency / a.frequency, std::clamp(t, 0.0, 1.0));
}

// The start values, or why there are none.
struct StartValues {
    SpeakerFitResult result = SpeakerFitResult::Ok;
    SpeakerParameters parameters;
};

StartValues Estimate(const std::vector<SweepPoint>& points, bool lossy) {
    StartValues start;
    const std::size_t n = points.size();
    double re = INFINITY;
    for (const SweepPoint& p : points) {
        re = std::min(re, p.z.real());
    }
    if (!(re > 0.0)) {
        re = INFINITY;
        for (const SweepPoint& p : points) {
            re = std::min(re, p.Magnitude());
        }
    }
    // The highest interior local maximum of |Z|: a peak at either end is no resonance seen.
    std::size_t peak = 0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double m = points[k].Magnitude();
        if (m > points[k - 1].Magnitude() && m >= points[k + 1].Magnitude() &&
            (peak == 0 || m > points[peak].Magnitude())) {
            peak = k;
        }
    }
    if (peak == 0 || !(re > 0.0) || points[peak].Magnitude() < kLeastPeakRatio * re) {
        start.result = SpeakerFitResult::NoResonance;
        return start;
    }
    // Vertex of the parabola through the peak and its neighbours, on a log frequency axis.
    const double x0 = std::log(points[peak - 1].frequency);
    const double x1 = std::log(points[peak].frequency);
    const double x2 = std::log(points[peak + 1].frequency);
    const double y0 = points[peak - 1].Magnitude();
    const double y1 = points[peak].Magnitude();
    const double y2 = points[peak + 1].Magnitude();
    const double d01 = (y1 - y0) / (x1 - x0);
    const double d12 = (y2 - y1) / (x2 - x1);
    const double curvature = (d12 - d01) / (x2 - x0);
    double xPeak = x1;
    double zMax = y1;
    if (curvature < 0.0) {
        xPeak = std::clamp(0.5 * (x0 + x1) - d01 / (2.0 * curvature), x0, x2);
        zMax = y1 + d01 * (xPeak - x1) + curvature * (xPeak - x0) * (xPeak - x1);
        zMax = std::max(zMax, y1);
    }
    const double fs = std::exp(xPeak);
    const double r0 = zMax / re;
    const double level = std::sqrt(re * zMax);
    double f1 = 0.0;
    double f2 = 0.0;
    for (std::size_t k = peak; k-- > 0;) {
        if (points[k].Magnitude() < level) {
            f1 = CrossingFrequency(points[k], points[k + 1], level);
            break;
        }
    }
    for (std::size_t k = peak + 1; k < n; ++k) {
        if (points[k].Magnitude() < level) {
            f2 = CrossingFrequency(points[k - 1], points[k], level);
            break;
        }
    }
    if (f1 == 0.0 && f2 > 0.0) {
        f1 = fs * fs / f2;  // the points are symmetric about fs on a log axis
    } else if (f2 == 0.0 && f1 > 0.0) {
        f2 = fs * fs / f1;
    }
    double qms = f2 > f1 ? fs * std::sqrt(r0) / (f2 - f1) : 5.0;
    if (!(qms > 0.0) || !std::isfinite(qms)) {
        qms = 5.0;
    }
    const double qes = qms / std::max(r0 - 1.0, 1e-3);
    // Le from the top point's reactance beyond the motional part's.
    SpeakerParameters motional = MakeSpeakerParameters(re, 0.0, fs, qms, qes);
    const SweepPoint& top = points.back();
    const double omega = kTwoPi * top.frequency;
    double le = (top.z.imag() - SpeakerImpedance(motional, top.frequency).imag()) / omega;
    le = std::max(le, 1e-7);
    const double rle = lossy ? 2.0 * omega * le : 0.0;
    start.parameters = MakeSpeakerParameters(re, le, fs, qms, qes, rle);
    return start;
}

bool Ascending(const std::vector<SweepPoint>& points) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        const SweepPoint& p = points[k];
        if (!(p.frequency > 0.0) || !std::isfinite(p.z.real()) || !std::isfinite(p.z.imag()) ||
            (k > 0 && !(p.frequency > points[k - 1].frequency))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::complex<double> SpeakerImpedance(const SpeakerParameters& p, double frequency) {
    const std::complex<double> jw(0.0, kTwoPi * frequency);
    std::complex<double> coil = jw * p.le;
    if (p.rle > 0.0) {
        coil = coil * p.rle / (coil + p.rle);
    }
    const double detune = frequency / p.fs - p.fs / frequency;
    const std::complex<double> motional = p.res / std::complex<double>(1.0, p.qms * detune);
    return p.re + coil + motional;
}

SpeakerParameters MakeSpeakerParameters(double re, double le, double fs, double qms, double qes,
                                        double rle) {
    SpeakerParameters p;
    p.re = re;
    p.le = le;
    p.rle = rle;
    p.fs = fs;
    p.qms = qms;
    p.qes = qes;
    p.qts = qms * qes / (qms + qes);
    p.res = re * qms / qes;
    p.cmes = qes / (kTwoPi * fs * re);
    p.lces = 1.0 / ((kTwoPi * fs) * (kTwoPi * fs) * p.cmes);
    return p;
}

SpeakerFit FitSpeaker(const std::vector<SweepPoint>& points, const SpeakerFitOptions& options) {
    SpeakerFit fit;
    const bool lossy = options.lossyInductance;
    const std::size_t unknowns = lossy ? 6 : 5;
    if (points.size() < unknowns + 2 || !Ascending(points)) {
        fit.result = SpeakerFitResult::TooFewPoints;
        return fit;
    }
    const StartValues start = Estimate(points, lossy);
    fit.parameters = start.parameters;
    if (start.result != SpeakerFitResult::Ok) {
        fit.result = start.result;
        return fit;
    }
    const SpeakerParameters& s = start.parameters;
    std::vector<double> p = {std::log(s.re), std::log(s.le), std::log(s.fs), std::log(s.qms),
                             std::log(s.qes)};
    if (lossy) {
        p.push_back(std::log(s.rle));
    }
    auto model = [lossy](const std::vector<double>& q) {
        return MakeSpeakerParameters(std::exp(q[0]), std::exp(q[1]), std::exp(q[2]), std::exp(q[3]),
                                     std::exp(q[4]), lossy ? std::exp(q[5]) : 0.0);
    };
    const ResidualFunction residuals = [&](const std::vector<double>& q, std::vector<double>& r) {
        const SpeakerParameters m = model(q);
        for (std::size_t k = 0; k < points.size(); ++k) {
            const std::complex<double> d =
                (SpeakerImpedance(m, points[k].frequency) - points[k].z) / points[k].Magnitude();
            r[2 * k] = d.real();
            r[2 * k + 1] = d.imag();
        }
    };
    const LeastSquaresFit ls =
        LevenbergMarquardt(p, static_cast<int>(2 * points.size()), residuals);
    fit.iterations = ls.iterations;
    if (ls.result != LeastSquaresResult::Converged) {
        fit.result = SpeakerFitResult::NotConverged;
        return fit;
    }
    fit.parameters = model(p);
    fit.residual = std::sqrt(ls.cost / static_cast<double>(points.size()));
    if (ls.covariance.size() == unknowns * unknowns) {
        auto sigma = [&](std::size_t i, double value) {
            return value * std::sqrt(std::max(ls.covariance[i * unknowns + i], 0.0));
        };
        const SpeakerParameters& f = fit.parameters;
        fit.uncertainty = {sigma(0, f.re), sigma(1, f.le), sigma(2, f.fs), sigma(3, f.qms),
                           sigma(4, f.qes)};
    }
    fit.result = SpeakerFitResult::Ok;
    return fit;
}

const char* SpeakerFitResultText(SpeakerFitResult result) {
    switch (result) {
        case SpeakerFitResult::Ok:
            return "fitted";
        case SpeakerFitResult::TooFewPoints:
            return "too few points for a loudspeaker fit";
        case SpeakerFitResult::NoResonance:
            return "no resonance within the sweep's range";
        case SpeakerFitResult::NotConverged:
            return "the loudspeaker fit did not converge";
    }
    return "unknown loudspeaker fit problem";
}
