/*
 * Models a loudspeaker's impedance from its small-signal parameters and lists the bare driver's
 * derived mechanical values. A mass on the cone and the air in a sealed box shift fs and the Qs
 * through two ratios. The loaded values set the motional branch, which Impedance adds to Re and
 * the coil terms.
 */
#include "sim/loudspeaker.h"

#include <cmath>
#include <numbers>

#include "sim/coil_ladder.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// (Mms + M) / Mms; 1 without a known moving mass.
double MassRatio(const Loudspeaker& d) {
    return d.mms > 0.0 ? (d.mms + d.addedMass) / d.mms : 1.0;
}

// (1 / Cms + 1 / Cmb) Cms = 1 + Vas / Vb: the box's air stiffens the suspension; 1 in free air.
double StiffnessRatio(const Loudspeaker& d) {
    const double vas = d.Vas();
    // Vas uses only bare fs and Mms, so the box does not feed back into its own stiffness. For
    // example, Vas equal to Vb gives 2.
    return d.boxVolume > 0.0 && vas > 0.0 ? 1.0 + vas / d.boxVolume : 1.0;
}

}  // namespace

double Loudspeaker::LoadedFs() const {
    // With fs = 50, a box giving 2 and no added mass, this gives about 70.7 Hz.
    return fs * std::sqrt(StiffnessRatio(*this) / MassRatio(*this));
}

double Loudspeaker::LoadedQms() const {
    return qms * std::sqrt(StiffnessRatio(*this) * MassRatio(*this));
}

double Loudspeaker::LoadedQes() const {
    return qes * std::sqrt(StiffnessRatio(*this) * MassRatio(*this));
}

double Loudspeaker::Res() const {
    // Both Qs carry the same loading factor, so their ratio, and with it Res, is unchanged by mass
    // or box.
    return re * qms / qes;
}

double Loudspeaker::Cmes() const {
    // Expanding the loaded values gives the bare Cmes times the mass ratio alone, so the box
    // leaves it unchanged.
    return LoadedQes() / (kTwoPi * LoadedFs() * re);
}

double Loudspeaker::Lces() const {
    const double omega = kTwoPi * LoadedFs();
    // Expanding the loaded values gives the bare Lces divided by the stiffness ratio, so the box
    // lowers it and the mass leaves it unchanged.
    return 1.0 / (omega * omega * Cmes());
}

std::complex<double> Loudspeaker::Impedance(double omega) const {
    const std::complex<double> s(0.0, omega);
    // At the loaded resonance, s Lces and s Cmes cancel, leaving Res as the branch's peak.
    const std::complex<double> motional = 1.0 / (1.0 / Res() + 1.0 / (s * Lces()) + s * Cmes());
    return re + CoilImpedance(omega) + motional;
}

std::complex<double> Loudspeaker::CoilImpedance(double omega) const {
    const std::complex<double> s(0.0, omega);
    std::complex<double> coil = s * le;
    if (l2 > 0.0 && r2 > 0.0) {
        coil += s * l2 * r2 / (r2 + s * l2);
    }
    if (HasPowerLawCoil()) {
        coil += PowerLawCoil(krm, erm, kxm, exm, omega);
    }
    return coil;
}

double Loudspeaker::Vas() const {
    if (!(mms > 0.0) || !(sd > 0.0)) {
        return 0.0;
    }
    const double omega = kTwoPi * fs;
    return kAirDensity * kSpeedOfSound * kSpeedOfSound * sd * sd / (omega * omega * mms);
}

LoudspeakerTruth TrueParameters(const Loudspeaker& driver, double sd) {
    LoudspeakerTruth t;
    t.re = driver.re;
    t.fs = driver.fs;
    t.qms = driver.qms;
    t.qes = driver.qes;
    t.qts = driver.qms * driver.qes / (driver.qms + driver.qes);
    t.le = driver.le;
    t.l2 = driver.l2;
    t.r2 = driver.r2;
    t.krm = driver.krm;
    t.erm = driver.erm;
    t.kxm = driver.kxm;
    t.exm = driver.exm;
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
