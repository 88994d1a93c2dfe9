/*
 * Derives a driver's mechanical values (Mms, Cms, Rms, BL, Sd, Vas) from small-signal fits by one
 * of three methods, and carries the fits' uncertainty through to each value. Each public method
 * first checks its inputs against fixed plausibility bounds and, if one fails, returns an
 * AddedMassResult with no values. Otherwise it stacks the free-air Re, fs, Qms and Qes, the extra
 * resonance values and the stated tolerances into an Inputs vector with a block covariance. It
 * then hands Propagate a lambda that maps that vector to DriverMechanics, ending in FromMass once
 * it has an Mms, and Propagate evaluates the lambda at the inputs and at nudged inputs to get the
 * sigmas.
 */
#include "engine/driver_mechanics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// The least fall of fs that the mass must cause: below it, fit noise of 0.1 % in either fs
// would move Mms by 5 % or more. The box's rise is held to the same.
constexpr double kLeastShift = 1.02;
// Beyond these a value is a typing error, not a measurement.
constexpr double kMostMass = 10.0;       // kg
constexpr double kMostDiameter = 2.0;    // m
constexpr double kMostVolume = 10.0;     // m^3
constexpr double kLeastMassRatio = 1.1;  // between the two added masses
// rho c^2 of air, about 1.39e5 Pa with AIR_DENSITY and SPEED_OF_SOUND as set; it turns Sd^2 Cms
// into a volume.
constexpr double kRhoC2 = AIR_DENSITY * SPEED_OF_SOUND * SPEED_OF_SOUND;

// False for zero, negative, NaN and infinite values and for anything at or above `most`; a NaN
// already fails the first comparison.
bool Within(double value, double most) {
    return value > 0.0 && value < most && std::isfinite(value);
}

// The mechanical values from Re, fs, Qms, Qes and Mms; Sd and Vas with a diameter.
DriverMechanics FromMass(double re, double fs, double qms, double qes, double mms,
                         double diameter) {
    // Each value follows from the resonance omega and Mms: Cms from omega^2 = 1 / (Mms Cms), Rms
    // and BL by solving Qms = omega Mms / Rms and Qes = omega Mms Re / BL^2. Example: fs 50 Hz and
    // Mms 0.02 kg give Cms about 5.1e-4 m/N.
    const double omega = 2.0 * std::numbers::pi * fs;
    DriverMechanics m;
    m.mms = mms;
    m.cms = 1.0 / (omega * omega * mms);
    m.rms = omega * mms / qms;
    m.bl = std::sqrt(omega * mms * re / qes);
    // Example: a 0.2 m diameter gives Sd = pi 0.04 / 4, about 0.0314 m^2.
    m.sd = std::numbers::pi * diameter * diameter / 4.0;
    m.vas = kRhoC2 * m.sd * m.sd * m.cms;
    return m;
}

// The six fields in one fixed order, so that Propagate can loop over both `values` and `sigma`
// through member pointers.
constexpr double DriverMechanics::*kValues[] = {&DriverMechanics::mms, &DriverMechanics::cms,
                                                &DriverMechanics::rms, &DriverMechanics::bl,
                                                &DriverMechanics::sd,  &DriverMechanics::vas};

// Inputs of a method with their covariance: the free fit's Re, fs, Qms, Qes first.
struct Inputs {
    // The index layout is fixed by the order of the Add calls: 0 to 3 hold the free fit's Re, fs,
    // Qms and Qes, and each method's lambda reads its later entries by position.
    std::vector<double> x;
    std::vector<double> covariance;  // x.size() squared, row-major

    explicit Inputs(const SpeakerFit& free) {
        const SpeakerParameters& p = free.parameters;
        x = {p.re, p.fs, p.qms, p.qes};
        // The free fit's four values take its full 4 x 4 covariance as the top-left block.
        covariance.assign(16, 0.0);
        std::copy(free.motionalCovariance.begin(), free.motionalCovariance.end(),
                  covariance.begin());
    }
    // Appends values with their own covariance block (independent of what came before).
    void Add(const std::vector<double>& values, const std::vector<double>& block) {
        // Builds a larger matrix with the old covariance top-left, `block` on the new diagonal and
        // zeros between, so the new values count as uncorrelated with the old. Example: 4 inputs
        // plus one give a 5 x 5 matrix, with the new variance at row 4, column 4.
        const std::size_t old = x.size();
        const std::size_t n = old + values.size();
        std::vector<double> c(n * n, 0.0);
        for (std::size_t a = 0; a < old; ++a) {
            for (std::size_t b = 0; b < old; ++b) {
                c[a * n + b] = covariance[a * old + b];
            }
        }
        for (std::size_t a = 0; a < values.size(); ++a) {
            for (std::size_t b = 0; b < values.size(); ++b) {
                c[(old + a) * n + old + b] = block[a * values.size() + b];
            }
        }
        x.insert(x.end(), values.begin(), values.end());
        covariance = std::move(c);
    }
    // A single toleranced value enters with variance sigma^2.
    void Add(Toleranced t) { Add({t.value}, {t.sigma * t.sigma}); }
};

// The values of `method` at the inputs, and their sigma through its derivatives.
MechanicsFit Propagate(const Inputs& in,
                       const std::function<DriverMechanics(const std::vector<double>&)>& method) {
    // The result and method keep their defaults here (Ok, AddedMass).
    MechanicsFit fit;
    fit.values = method(in.x);
    const std::size_t n = in.x.size();
    std::vector<std::array<double, std::size(kValues)>> slope(n);
    std::vector<double> v = in.x;
    for (std::size_t j = 0; j < n; ++j) {
        // Uses a central difference for each input, with a step of one millionth of the input's
        // size, floored at 1e-12 so that a zero input still moves. The method runs 2n + 1 times:
        // 19 times for the nine inputs of the two-mass case.
        const double h = 1e-6 * std::max(std::abs(in.x[j]), 1e-12);
        v[j] = in.x[j] + h;
        const DriverMechanics up = method(v);
        v[j] = in.x[j] - h;
        const DriverMechanics down = method(v);
        // Restores the entry so that the next input's differences start from the unshifted point.
        v[j] = in.x[j];
        for (std::size_t f = 0; f < std::size(kValues); ++f) {
            slope[j][f] = (up.*kValues[f] - down.*kValues[f]) / (2.0 * h);
        }
    }
    // Each output's variance is J C J^T, with J that output's row of slopes; rounding can leave it
    // slightly negative, hence the clamp before the square root.
    for (std::size_t f = 0; f < std::size(kValues); ++f) {
        double variance = 0.0;
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) {
                variance += slope[a][f] * in.covariance[a * n + b] * slope[b][f];
            }
        }
        fit.sigma.*kValues[f] = std::sqrt(std::max(variance, 0.0));
    }
    return fit;
}

// The covariance of a fit's fs and Qes (entries 1 and 3 of its motional covariance).
std::vector<double> ResonanceBlock(const SpeakerFit& fit, bool withQes) {
    // The matrix is row-major 4 x 4, so index 1*4+1 is the fs variance and 1*4+3 the fs-Qes
    // covariance, in the order the values are appended.
    const auto& c = fit.motionalCovariance;
    if (!withQes) {
        return {c[1 * 4 + 1]};
    }
    return {c[1 * 4 + 1], c[1 * 4 + 3], c[3 * 4 + 1], c[3 * 4 + 3]};
}

}  // namespace

AddedMassResult DriverMechanicsFromAddedMass(const SpeakerParameters& free,
                                             const SpeakerParameters& loaded, double addedMass,
                                             double diameter, DriverMechanics& mechanics) {
    if (!Within(addedMass, kMostMass)) {
        return AddedMassResult::BadMass;
    }
    if (!Within(diameter, kMostDiameter)) {
        return AddedMassResult::BadDiameter;
    }
    // Added mass lowers fs by the square root of Mms / (Mms + M), so ratio^2 - 1 = M / Mms.
    // Example: fs falling from 50 Hz to 40 Hz gives ratio 1.25 and ratio^2 - 1 = 0.5625, so 10 g
    // added means Mms is about 17.8 g.
    const double ratio = free.fs / loaded.fs;
    // Negated so that a NaN ratio (both fs zero) also fails; an infinite ratio (loaded fs zero)
    // fails the finiteness test. On any failure `mechanics` is left as it was.
    if (!(ratio >= kLeastShift) || !std::isfinite(ratio)) {
        return AddedMassResult::NoShift;
    }
    mechanics =
        FromMass(free.re, free.fs, free.qms, free.qes, addedMass / (ratio * ratio - 1.0), diameter);
    return AddedMassResult::Ok;
}

MechanicsFit MechanicsByAddedMass(const SpeakerFit& free, const SpeakerFit& loaded, Toleranced mass,
                                  Toleranced diameter) {
    MechanicsFit fit;
    // This call only checks the inputs; the values come from Propagate, which repeats the same
    // formula.
    DriverMechanics unused;
    fit.result = DriverMechanicsFromAddedMass(free.parameters, loaded.parameters, mass.value,
                                              diameter.value, unused);
    if (fit.result != AddedMassResult::Ok) {
        return fit;
    }
    Inputs in(free);
    in.Add({loaded.parameters.fs}, ResonanceBlock(loaded, false));
    in.Add(mass);
    in.Add(diameter);
    fit = Propagate(in, [](const std::vector<double>& x) {
        // x[4] is the loaded fs, x[5] the mass and x[6] the diameter, in the order they were
        // added.
        const double ratio = x[1] / x[4];
        return FromMass(x[0], x[1], x[2], x[3], x[5] / (ratio * ratio - 1.0), x[6]);
    });
    fit.method = VasMethod::AddedMass;
    return fit;
}

MechanicsFit MechanicsByTwoMasses(const SpeakerFit& free, const SpeakerFit& loaded1,
                                  Toleranced mass1, const SpeakerFit& loaded2, Toleranced mass2,
                                  Toleranced diameter) {
    MechanicsFit fit;
    fit.method = VasMethod::DualAddedMass;
    DriverMechanics unused;
    // Both loaded fits are checked against the same free fit and diameter, and the first failure
    // is returned with its result.
    for (const auto& [loaded, mass] : {std::pair{&loaded1, mass1}, std::pair{&loaded2, mass2}}) {
        fit.result = DriverMechanicsFromAddedMass(free.parameters, loaded->parameters, mass.value,
                                                  diameter.value, unused);
        if (fit.result != AddedMassResult::Ok) {
            return fit;
        }
    }
    // Both masses are already known to be positive, so the division is defined. Example: 10 g and
    // 10.5 g give 1.05 and are refused; 10 g and 20 g give 2.
    const double ratio = std::max(mass1.value, mass2.value) / std::min(mass1.value, mass2.value);
    if (!(ratio >= kLeastMassRatio)) {
        fit.result = AddedMassResult::SameMasses;
        return fit;
    }
    Inputs in(free);
    in.Add({loaded1.parameters.fs}, ResonanceBlock(loaded1, false));
    in.Add({loaded2.parameters.fs}, ResonanceBlock(loaded2, false));
    in.Add(mass1);
    in.Add(mass2);
    in.Add(diameter);
    fit = Propagate(in, [](const std::vector<double>& x) {
        // y = 1 / w^2 against M at (0, fs), (M1, f1), (M2, f2): least-squares line.
        const double mass[3] = {0.0, x[6], x[7]};
        double y[3];
        for (int i = 0; i < 3; ++i) {
            // The free fs x[1] is the point at zero mass; x[4] and x[5] are the two loaded fs,
            // x[6] and x[7] the masses, and x[8] the diameter.
            const double w = 2.0 * std::numbers::pi * x[i == 0 ? 1 : 3 + i];
            y[i] = 1.0 / (w * w);
        }
        const double mx = (mass[0] + mass[1] + mass[2]) / 3.0;
        const double my = (y[0] + y[1] + y[2]) / 3.0;
        double sxy = 0.0, sxx = 0.0;
        for (int i = 0; i < 3; ++i) {
            sxy += (mass[i] - mx) * (y[i] - my);
            sxx += (mass[i] - mx) * (mass[i] - mx);
        }
        // Since 1/w^2 = Cms (Mms + M), the slope is Cms and the intercept Cms Mms, so intercept /
        // slope is Mms; the loaded fits' own Qms and Qes are not used.
        const double slope = sxy / sxx;  // Cms
        const double intercept = my - slope * mx;
        return FromMass(x[0], x[1], x[2], x[3], intercept / slope, x[8]);
    });
    // Propagate returned a fresh fit with the default method, so the method is set again.
    fit.method = VasMethod::DualAddedMass;
    return fit;
}

MechanicsFit MechanicsBySealedBox(const SpeakerFit& free, const SpeakerFit& boxed,
                                  Toleranced volume, Toleranced diameter) {
    MechanicsFit fit;
    fit.method = VasMethod::SealedBox;
    if (!Within(volume.value, kMostVolume)) {
        fit.result = AddedMassResult::BadVolume;
        return fit;
    }
    if (!Within(diameter.value, kMostDiameter)) {
        fit.result = AddedMassResult::BadDiameter;
        return fit;
    }
    // A closed box stiffens the suspension, so fc must be at least 2 % above fs. Example: 50 Hz
    // free and 70 Hz boxed give a rise of 1.4.
    const double rise = boxed.parameters.fs / free.parameters.fs;
    if (!(rise >= kLeastShift) || !std::isfinite(rise)) {
        fit.result = AddedMassResult::NoBoxRise;
        return fit;
    }
    Inputs in(free);
    // The boxed fc and Qec keep their mutual covariance from the boxed fit; x[4] is fc, x[5] Qec,
    // x[6] the volume and x[7] the diameter.
    in.Add({boxed.parameters.fs, boxed.parameters.qes}, ResonanceBlock(boxed, true));
    in.Add(volume);
    in.Add(diameter);
    fit = Propagate(in, [](const std::vector<double>& x) {
        // Example: Vb 0.02 m^3 with fc Qec / (fs Qes) = 1.5 gives Vas 0.01 m^3.
        const double vas = x[6] * (x[4] * x[5] / (x[1] * x[3]) - 1.0);
        const double sd = std::numbers::pi * x[7] * x[7] / 4.0;
        const double cms = vas / (kRhoC2 * sd * sd);
        const double omega = 2.0 * std::numbers::pi * x[1];
        // Mms is found from the free fs and the Cms just derived, so FromMass gives back the same
        // Cms and Vas.
        return FromMass(x[0], x[1], x[2], x[3], 1.0 / (omega * omega * cms), x[7]);
    });
    // Propagate's fresh result reset the method set at the top, so it is set again.
    fit.method = VasMethod::SealedBox;
    return fit;
}

const char* VasMethodKey(VasMethod method) {
    switch (method) {
        case VasMethod::AddedMass:
            return "added_mass";
        case VasMethod::DualAddedMass:
            return "dual_added_mass";
        case VasMethod::SealedBox:
            return "sealed_box";
    }
    // Reached only for a value outside the three named ones; it falls back to the single-mass key.
    return "added_mass";
}

const char* AddedMassResultText(AddedMassResult result) {
    switch (result) {
        case AddedMassResult::Ok:
            return "mechanical parameters found";
        case AddedMassResult::BadMass:
            return "the added mass must be positive (and below 10 kg)";
        case AddedMassResult::BadDiameter:
            return "the cone diameter must be positive (and below 2 m)";
        case AddedMassResult::NoShift:
            return "the added mass did not lower the resonance (by at least 2 %)";
        case AddedMassResult::BadVolume:
            return "the box volume must be positive (and below 10000 litres)";
        case AddedMassResult::NoBoxRise:
            return "the boxed resonance is not above the free one (by at least 2 %)";
        case AddedMassResult::SameMasses:
            return "the two added masses must differ by at least 10 %";
    }
    // Likewise a fallback for a value outside the enumeration.
    return "unknown added-mass problem";
}
