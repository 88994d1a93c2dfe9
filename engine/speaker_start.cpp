#include "engine/speaker_start.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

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

// The coil's impedance left when the driver's Re and motional part are taken off each point
// well above the resonance, as (omega, Zc) pairs.
std::vector<std::pair<double, std::complex<double>>> CoilPart(const std::vector<SweepPoint>& points,
                                                              const SpeakerParameters& plain) {
    SpeakerParameters bare = plain;
    bare.le = 0.0;
    std::vector<std::pair<double, std::complex<double>>> coil;
    for (const SweepPoint& p : points) {
        if (p.frequency > 4.0 * plain.fs) {
            coil.emplace_back(kTwoPi * p.frequency, p.z - SpeakerImpedance(bare, p.frequency));
        }
    }
    return coil;
}

// Least-squares line y = a + b x through (x, y); false with fewer than three points.
bool FitLine(const std::vector<double>& x, const std::vector<double>& y, double& a, double& b) {
    const auto n = static_cast<double>(x.size());
    if (x.size() < 3) {
        return false;
    }
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    if (!(std::abs(d) > 0.0)) {
        return false;
    }
    b = (n * sxy - sx * sy) / d;
    a = (sy - b * sx) / n;
    return std::isfinite(a) && std::isfinite(b);
}

}  // namespace

SpeakerStart EstimateSpeaker(const std::vector<SweepPoint>& points) {
    SpeakerStart start;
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
    start.parameters = MakeSpeakerParameters(re, le, fs, qms, qes);
    return start;
}

// Start values of the lossy coil models from the plain fit: each model's values that follow
// the coil part of the curve above the resonance. Several starts for LR-2.
std::vector<SpeakerParameters> CoilStarts(const std::vector<SweepPoint>& points,
                                          const SpeakerParameters& plain, CoilModel model) {
    const auto coil = CoilPart(points, plain);
    const double le = std::max(plain.le, 1e-7);
    const double top = kTwoPi * points.back().frequency;
    std::vector<SpeakerParameters> starts;
    switch (model) {
        case CoilModel::Plain:
            starts.push_back(plain);
            break;
        case CoilModel::Lr2:
            for (const double share : {0.3, 0.6}) {
                for (const double corner : {0.05, 0.3}) {
                    const double l2 = le * (1.0 - share) / share + le;
                    starts.push_back(WithLr2Coil(plain, le * share, l2, corner * top * l2));
                }
            }
            break;
        case CoilModel::PowerLaw: {
            std::vector<double> x, yr, yx;
            for (const auto& [w, z] : coil) {
                if (z.real() > 0.0 && z.imag() > 0.0) {
                    x.push_back(std::log(w));
                    yr.push_back(std::log(z.real()));
                    yx.push_back(std::log(z.imag()));
                }
            }
            double ar = 0.0, br = 0.0, ax = 0.0, bx = 0.0;
            if (FitLine(x, yr, ar, br) && FitLine(x, yx, ax, bx)) {
                starts.push_back(WithPowerLawCoil(plain, std::exp(ar), br, std::exp(ax), bx));
            }
            starts.push_back(WithPowerLawCoil(plain, 0.2 * le * std::pow(top, 0.3), 0.7,
                                              le * std::pow(top, 0.3), 0.7));
            break;
        }
        case CoilModel::Fractional: {
            std::vector<double> x, y;
            for (const auto& [w, z] : coil) {
                if (std::abs(z) > 0.0) {
                    x.push_back(std::log(w));
                    y.push_back(std::log(std::abs(z)));
                }
            }
            double a = 0.0, b = 0.0;
            if (FitLine(x, y, a, b) && b > 0.05 && b < 1.2) {
                starts.push_back(WithFractionalCoil(plain, std::exp(a), b));
            }
            starts.push_back(WithFractionalCoil(plain, le * std::pow(top, 0.3), 0.7));
            break;
        }
    }
    return starts;
}
