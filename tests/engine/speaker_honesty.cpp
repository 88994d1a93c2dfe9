/*
 * Measures whether the speaker fit's stated standard deviations match its actual errors on model
 * drivers. TruthOf gives a driver's true Cms, BL and Vas and builds three more drivers from it:
 * two added masses and a sealed box. MeasureHonesty sweeps all four with Gaussian scatter from one
 * seeded generator, fits each with the coil model fixed, and runs the three mechanics methods with
 * stated inputs that are off by their tolerances. Each value's error over its sigma goes into a
 * named accumulator, which is reduced at the end to an RMS per value.
 */
#include "tests/engine/speaker_honesty.h"

#include <cmath>
#include <numbers>
#include <random>

#include "engine/driver_mechanics.h"
#include "engine/sweep_stimulus.h"

namespace qx_test {

namespace {

// Point scatter like the realistic card's at R serial 10 ohm: 0.05 % of |Z| and 2 milliohm.
constexpr double kRelativeSigma = 5e-4;
// Absolute floor of the point scatter, in ohm, so points near the minimum of |Z| are not given an
// almost-zero sigma.
constexpr double kFloorSigma = 2e-3;
// Stated tolerances of the mechanical inputs.
constexpr double kMassSigma = 0.1e-3;      // kg
// One standard deviation of the stated cone diameter: half a millimetre.
constexpr double kDiameterSigma = 0.5e-3;  // m
// The box volume's sigma is 1 % of the volume itself, not a fixed amount.
constexpr double kBoxShare = 0.01;         // of the volume

// At |Z| = 6 ohm, sigma = 5e-4 x 6 + 2e-3 = 0.005 ohm. The real and imaginary parts each get
// independent unit Gaussians scaled by it, and sigma is stored as the point's uncertainty.
std::vector<SweepPoint> NoisyCurve(const SpeakerParameters& p, std::mt19937& random) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<SweepPoint> points;
    for (const double f : SweepFrequencies(SweepPlan{})) {
        const std::complex<double> z = SpeakerImpedance(p, f);
        const double sigma = kRelativeSigma * std::abs(z) + kFloorSigma;
        points.push_back(
            {f, z + sigma * std::complex<double>(gauss(random), gauss(random)), sigma});
    }
    return points;
}

// Holds the sum of squared error over sigma and the number of samples for one named value.
struct Accumulator {
    std::string name;
    double sum = 0.0;
    int count = 0;
    void Add(double error, double sigma) {
        sum += (error / sigma) * (error / sigma);
        ++count;
    }
};

}  // namespace

// Copies p and takes only the resonance fields from a freshly built plain driver. The coil fields
// of p, its model included, are kept as they are.
SpeakerParameters Retuned(const SpeakerParameters& p, double fsScale, double qScale) {
    SpeakerParameters q = p;
    const SpeakerParameters m =
        MakeSpeakerParameters(p.re, p.le, p.fs * fsScale, p.qms * qScale, p.qes * qScale);
    q.fs = m.fs;
    q.qms = m.qms;
    q.qes = m.qes;
    q.qts = m.qts;
    q.res = m.res;
    q.cmes = m.cmes;
    q.lces = m.lces;
    return q;
}

SpeakerParameters WithAddedMass(const SpeakerParameters& p, double mms, double mass) {
    // For Mms 15 g with 9 g added (0.6 Mms), k = sqrt(1.6) ≈ 1.265, so 45 Hz becomes about 35.6
    // Hz.
    const double k = std::sqrt((mms + mass) / mms);
    SpeakerParameters q = p;
    const SpeakerParameters m = MakeSpeakerParameters(p.re, p.le, p.fs / k, p.qms * k, p.qes * k);
    q.fs = m.fs;
    q.qms = m.qms;
    q.qes = m.qes;
    q.qts = m.qts;
    q.res = m.res;
    q.cmes = m.cmes;
    q.lces = m.lces;
    return q;
}

// The box is half of Vas, so boxK = sqrt(1 + 2) ≈ 1.732: fs and both Q rise by that factor, and 45
// Hz becomes about 77.9 Hz. The masses of 0.6 and 1.3 Mms lower fs by sqrt(1.6) and sqrt(2.3).
DriverTruth TruthOf(const SpeakerParameters& p, double mms, double diameter) {
    DriverTruth t;
    const double sd = std::numbers::pi * diameter * diameter / 4.0;
    const double omega = 2.0 * std::numbers::pi * p.fs;
    t.cms = 1.0 / (omega * omega * mms);
    t.vas = AIR_DENSITY * SPEED_OF_SOUND * SPEED_OF_SOUND * sd * sd * t.cms;
    t.bl = std::sqrt(omega * mms * p.re / p.qes);
    t.mass1 = 0.6 * mms;
    t.mass2 = 1.3 * mms;
    t.volume = 0.5 * t.vas;
    t.loaded1 = WithAddedMass(p, mms, t.mass1);
    t.loaded2 = WithAddedMass(p, mms, t.mass2);
    const double boxK = std::sqrt(1.0 + t.vas / t.volume);
    t.boxed = Retuned(p, boxK, boxK);
    return t;
}

std::vector<HonestyDriver> HonestyDrivers() {
    // Every driver here shares this base, Mms 15 g and a 138 mm cone; only the coil differs.
    const SpeakerParameters base = MakeSpeakerParameters(6.0, 0.4e-3, 45.0, 5.0, 0.5);
    return {
        {"plain", base, 0.015, 0.138},
        {"lr2", WithLr2Coil(base, 0.3e-3, 0.8e-3, 12.0), 0.015, 0.138},
        {"wright", WithPowerLawCoil(base, 0.004, 0.75, 0.025, 0.68), 0.015, 0.138},
        {"leach", WithFractionalCoil(base, 0.03, 0.68), 0.015, 0.138},
    };
}

std::vector<HonestyRow> MeasureHonesty(const HonestyDriver& d, int runs, unsigned seed) {
    const SpeakerParameters& p = d.driver;
    const DriverTruth truth = TruthOf(p, d.mms, d.diameter);
    const double cms = truth.cms, bl = truth.bl, vas = truth.vas;
    const double mass1 = truth.mass1, mass2 = truth.mass2, volume = truth.volume;
    const SpeakerParameters &loaded1 = truth.loaded1, &loaded2 = truth.loaded2,
                            &boxed = truth.boxed;

    std::vector<Accumulator> acc;
    // Finds the accumulator by name, or appends one, so rows come out in the order each name is
    // first used. The reference must be used at once, because a later push_back can move the
    // elements.
    auto at = [&acc](const std::string& name) -> Accumulator& {
        for (Accumulator& a : acc) {
            if (a.name == name) {
                return a;
            }
        }
        acc.push_back({name});
        return acc.back();
    };
    // One generator feeds all curves and stated values, so their order of calls fixes every
    // number. Reordering them changes the results even with the same seed.
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // The coil model is pinned to the truth's, so every run fits the same model and each run adds
    // the same set of names.
    SpeakerFitOptions options;
    options.autoCoil = false;
    options.coil = p.coil;
    for (int run = 0; run < runs; ++run) {
        const SpeakerFit free = FitSpeaker(NoisyCurve(p, random), options);
        const SpeakerFit heavy1 = FitSpeaker(NoisyCurve(loaded1, random), options);
        const SpeakerFit heavy2 = FitSpeaker(NoisyCurve(loaded2, random), options);
        const SpeakerFit inBox = FitSpeaker(NoisyCurve(boxed, random), options);
        for (const SpeakerFit* f : {&free, &heavy1, &heavy2, &inBox}) {
            // A single refusal in any run discards everything gathered so far and returns an empty
            // list.
            if (f->result != SpeakerFitResult::Ok) {
                return {};
            }
        }
        const SpeakerParameters& q = free.parameters;
        const SpeakerUncertainty& u = free.uncertainty;
        at("Re").Add(q.re - p.re, u.re);
        at("fs").Add(q.fs - p.fs, u.fs);
        at("Qms").Add(q.qms - p.qms, u.qms);
        at("Qes").Add(q.qes - p.qes, u.qes);
        at("Qts").Add(q.qts - p.qts, u.qts);
        // Only the coil values of the driver's own model are tracked; a plain coil has Le alone.
        switch (p.coil) {
            case CoilModel::Plain:
                at("Le").Add(q.le - p.le, u.le);
                break;
            case CoilModel::Lr2:
                at("Le").Add(q.le - p.le, u.le);
                at("L2").Add(q.l2 - p.l2, u.l2);
                at("R2").Add(q.r2 - p.r2, u.r2);
                break;
            case CoilModel::PowerLaw:
                at("Krm").Add(q.krm - p.krm, u.krm);
                at("Erm").Add(q.erm - p.erm, u.erm);
                at("Kxm").Add(q.kxm - p.kxm, u.kxm);
                at("Exm").Add(q.exm - p.exm, u.exm);
                break;
            case CoilModel::Fractional:
                at("K").Add(q.fracK - p.fracK, u.fracK);
                at("n").Add(q.fracN - p.fracN, u.fracN);
                break;
        }
        // The stated values are off from the true ones by their tolerance.
        const Toleranced statedMass1{mass1 + kMassSigma * gauss(random), kMassSigma};
        const Toleranced statedMass2{mass2 + kMassSigma * gauss(random), kMassSigma};
        const Toleranced statedDiameter{d.diameter + kDiameterSigma * gauss(random),
                                        kDiameterSigma};
        const Toleranced statedVolume{volume * (1.0 + kBoxShare * gauss(random)),
                                      kBoxShare * volume};
        const struct {
            const char* method;
            MechanicsFit fit;
        } methods[] = {
            {"mass", MechanicsByAddedMass(free, heavy1, statedMass1, statedDiameter)},
            {"two masses",
             MechanicsByTwoMasses(free, heavy1, statedMass1, heavy2, statedMass2, statedDiameter)},
            {"box", MechanicsBySealedBox(free, inBox, statedVolume, statedDiameter)},
        };
        for (const auto& m : methods) {
            if (m.fit.result != AddedMassResult::Ok) {
                return {};
            }
            const std::string suffix = std::string(" (") + m.method + ")";
            // Mms is compared with the driver's given mass, the others with TruthOf's values. The
            // method name keeps the three methods' rows apart.
            at("Mms" + suffix).Add(m.fit.values.mms - d.mms, m.fit.sigma.mms);
            at("Cms" + suffix).Add(m.fit.values.cms - cms, m.fit.sigma.cms);
            at("BL" + suffix).Add(m.fit.values.bl - bl, m.fit.sigma.bl);
            at("Vas" + suffix).Add(m.fit.values.vas - vas, m.fit.sigma.vas);
        }
    }
    std::vector<HonestyRow> rows;
    for (const Accumulator& a : acc) {
        // Every name gets exactly one sample per run, so count equals runs, 60 in the test.
        rows.push_back({a.name, std::sqrt(a.sum / a.count)});
    }
    return rows;
}

}  // namespace qx_test
