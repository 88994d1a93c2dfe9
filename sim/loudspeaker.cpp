#include "sim/loudspeaker.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// (Mms + M) / Mms; 1 without a known moving mass.
double MassRatio(const Loudspeaker& d) {
    return d.mms > 0.0 ? (d.mms + d.addedMass) / d.mms : 1.0;
}

}  // namespace

double Loudspeaker::LoadedFs() const {
    return fs / std::sqrt(MassRatio(*this));
}

double Loudspeaker::LoadedQms() const {
    return qms * std::sqrt(MassRatio(*this));
}

double Loudspeaker::LoadedQes() const {
    return qes * std::sqrt(MassRatio(*this));
}

double Loudspeaker::Res() const {
    return re * qms / qes;
}

double Loudspeaker::Cmes() const {
    return LoadedQes() / (kTwoPi * LoadedFs() * re);
}

double Loudspeaker::Lces() const {
    const double omega = kTwoPi * LoadedFs();
    return 1.0 / (omega * omega * Cmes());
}

std::complex<double> Loudspeaker::Impedance(double omega) const {
    const std::complex<double> s(0.0, omega);
    const std::complex<double> motional = 1.0 / (1.0 / Res() + 1.0 / (s * Lces()) + s * Cmes());
    return re + s * le + motional;
}

LoudspeakerTruth TrueParameters(const Loudspeaker& driver, double sd) {
    LoudspeakerTruth t;
    t.re = driver.re;
    t.fs = driver.fs;
    t.qms = driver.qms;
    t.qes = driver.qes;
    t.qts = driver.qms * driver.qes / (driver.qms + driver.qes);
    t.le = driver.le;
    if (driver.mms > 0.0) {
        const double omega = kTwoPi * driver.fs;
        t.mms = driver.mms;
        t.cms = 1.0 / (omega * omega * driver.mms);
        t.bl = std::sqrt(omega * driver.mms * driver.re / driver.qes);
        t.rms = omega * driver.mms / driver.qms;
        const double area = sd > 0.0 ? sd : driver.sd;
        t.vas = kAirDensity * kSpeedOfSound * kSpeedOfSound * area * area * t.cms;
    }
    return t;
}
