/*
 * Turns a complex impedance and its scatter into a part reading. ReadPart picks the series or
 * parallel model and the main and secondary quantities. Automatic choices go through
 * AutoChoiceState, so a value inside the band between two thresholds keeps the previous choice.
 * Evaluate then computes each value with its propagated uncertainty. ReadApplicablePart first
 * drops reactive or resistive quantities that the scatter swamps, and the symbol, unit and prefix
 * helpers label the result.
 */
#include "engine/part_reading.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

PartModel ChooseModel(double magnitude, ModelChoice choice, AutoChoiceState& state) {
    if (choice != ModelChoice::Auto) {
        // A fixed choice leaves the state untouched, so returning to Auto resumes from whatever
        // was stored.
        return choice == ModelChoice::Series ? PartModel::Series : PartModel::Parallel;
    }
    // Below kSeriesBelowOhm the model is always series, above kParallelAboveOhm always parallel,
    // and in between the last model is kept. The first reading inside the band splits at the
    // geometric mean of the two thresholds.
    if (magnitude < kSeriesBelowOhm) {
        state.model = PartModel::Series;
    } else if (magnitude > kParallelAboveOhm) {
        state.model = PartModel::Parallel;
    } else if (!state.haveModel) {
        state.model = magnitude < std::sqrt(kSeriesBelowOhm * kParallelAboveOhm)
                          ? PartModel::Series
                          : PartModel::Parallel;
    }
    state.haveModel = true;
    return state.model;
}

Quantity ChooseMain(std::complex<double> z, double phaseDegrees, MainChoice choice,
                    AutoChoiceState& state) {
    switch (choice) {
        case MainChoice::Inductance:
            return Quantity::Inductance;
        case MainChoice::Capacitance:
            return Quantity::Capacitance;
        case MainChoice::Resistance:
            return Quantity::Resistance;
        case MainChoice::Auto:
            break;
    }
    const double angle = std::fabs(phaseDegrees);
    if (angle < kResistiveBelowDegrees) {
        state.reactive = false;
    } else if (angle > kReactiveAboveDegrees) {
        state.reactive = true;
    } else if (!state.haveMain) {
        // The first reading inside the band splits at the midpoint of the two angle thresholds.
        state.reactive = angle > 0.5 * (kResistiveBelowDegrees + kReactiveAboveDegrees);
    }
    state.haveMain = true;
    if (!state.reactive) {
        return Quantity::Resistance;
    }
    // Positive reactance is inductive; zero or negative reactance is capacitive.
    return z.imag() > 0.0 ? Quantity::Inductance : Quantity::Capacitance;
}

Quantity ChooseSecondary(Quantity main, SecondaryChoice choice) {
    switch (choice) {
        case SecondaryChoice::Dissipation:
            return Quantity::Dissipation;
        case SecondaryChoice::Quality:
            return Quantity::Quality;
        case SecondaryChoice::Resistance:
            // Resistance beside a resistance main becomes reactance, so the pair never repeats.
            return main == Quantity::Resistance ? Quantity::Reactance : Quantity::Resistance;
        case SecondaryChoice::Auto:
            break;
    }
    switch (main) {
        case Quantity::Capacitance:
            return Quantity::Dissipation;
        case Quantity::Inductance:
            return Quantity::Quality;
        default:
            // A resistance main defaults to reactance as its secondary.
            return Quantity::Reactance;
    }
}

// First-order propagation of a scatter `sigma` on each of R and X. In the parallel model the
// admittance G + jB = 1/Z scatters by sigma / |Z|^2 on each part.
Measured Evaluate(Quantity kind, PartModel model, std::complex<double> z, double sigma,
                  double omega) {
    const double r = z.real();
    const double x = z.imag();
    const double z2 = std::norm(z);
    const std::complex<double> y = 1.0 / z;
    const double g = y.real();
    const double b = y.imag();
    // |dY| = |dZ| / |Z|^2, so each admittance part scatters by sigma / |Z|^2.
    const double sigmaY = sigma / z2;
    const bool series = model == PartModel::Series;
    switch (kind) {
        case Quantity::Inductance:
            return series ? Measured{x / omega, sigma / omega}
                          : Measured{-1.0 / (omega * b), sigmaY / (omega * b * b)};
        case Quantity::Capacitance:
            // Cs = -1/(omega X), whose derivative in X is 1/(omega X^2), times sigma.
            return series ? Measured{-1.0 / (omega * x), sigma / (omega * x * x)}
                          : Measured{b / omega, sigmaY / omega};
        case Quantity::Resistance:
            return series ? Measured{r, sigma} : Measured{1.0 / g, sigmaY / (g * g)};
        case Quantity::Reactance:
            return series ? Measured{x, sigma} : Measured{-1.0 / b, sigmaY / (b * b)};
        case Quantity::Dissipation:
            // D and Q do not depend on the model. Combining the partials of R/X, 1/X and -R/X^2,
            // gives sigma sqrt(X^2 + R^2) / X^2 = sigma |Z| / X^2.
            return {std::fabs(r / x), sigma * std::sqrt(z2) / (x * x)};
        case Quantity::Quality:
            return {std::fabs(x / r), sigma * std::sqrt(z2) / (r * r)};
    }
    // Reached only for a value outside the enumerators.
    return {};
}

}  // namespace

PartReading ReadPart(std::complex<double> z, double uncertainty, double frequency,
                     const PartChoices& choices, AutoChoiceState& state) {
    PartReading reading;
    const double omega = 2.0 * std::numbers::pi * frequency;
    const double magnitude = std::abs(z);
    reading.magnitude = {magnitude, uncertainty};
    // A sideways error sigma on |Z| turns the angle by sigma/|Z| radians: 0.1 ohm on 100 ohm gives
    // 0.057 degrees.
    reading.phaseDegrees = {std::arg(z) * kDegreesPerRadian,
                            uncertainty / magnitude * kDegreesPerRadian};
    reading.model = ChooseModel(magnitude, choices.model, state);
    reading.mainKind = ChooseMain(z, reading.phaseDegrees.value, choices.main, state);
    reading.secondaryKind = ChooseSecondary(reading.mainKind, choices.secondary);
    reading.main = Evaluate(reading.mainKind, reading.model, z, uncertainty, omega);
    reading.secondary = Evaluate(reading.secondaryKind, reading.model, z, uncertainty, omega);
    return reading;
}

Applicable ApplicableQuantities(std::complex<double> z, double uncertainty) {
    Applicable a;
    // A part counts only where it exceeds the scatter: z = 100 + 0.05j with sigma 0.1 is not
    // reactive.
    a.reactive = std::fabs(z.imag()) > uncertainty;
    a.resistive = std::fabs(z.real()) > uncertainty;
    return a;
}

PartReading ReadApplicablePart(std::complex<double> z, double uncertainty, double frequency,
                               const PartChoices& choices, AutoChoiceState& state) {
    const Applicable a = ApplicableQuantities(z, uncertainty);
    PartChoices shown = choices;
    // Without usable reactance, resistance is shown, and ChooseSecondary turns the resistance
    // secondary into reactance.
    if (!a.reactive) {
        shown.main = MainChoice::Resistance;
        shown.secondary = SecondaryChoice::Resistance;
    }
    PartReading reading = ReadPart(z, uncertainty, frequency, shown, state);
    // Q would divide by a resistance buried in scatter, so the reading is redone with the user's
    // main and a resistance secondary. The second ReadPart sees the state the first one just
    // updated.
    if (!a.resistive && reading.secondaryKind == Quantity::Quality) {
        shown.main = choices.main;
        shown.secondary = SecondaryChoice::Resistance;
        reading = ReadPart(z, uncertainty, frequency, shown, state);
    }
    return reading;
}

std::string QuantitySymbol(Quantity kind, PartModel model, Quantity mainKind) {
    const bool series = model == PartModel::Series;
    switch (kind) {
        case Quantity::Inductance:
            return series ? "Ls" : "Lp";
        case Quantity::Capacitance:
            return series ? "Cs" : "Cp";
        case Quantity::Resistance:
            if (series) {
                // Series resistance beside a capacitance is labelled ESR.
                return mainKind == Quantity::Capacitance ? "ESR" : "Rs";
            }
            return "Rp";
        case Quantity::Reactance:
            return series ? "Xs" : "Xp";
        case Quantity::Dissipation:
            return "D";
        case Quantity::Quality:
            return "Q";
    }
    return {};
}

std::string QuantityUnit(Quantity kind) {
    switch (kind) {
        case Quantity::Inductance:
            return "H";
        case Quantity::Capacitance:
            return "F";
        case Quantity::Resistance:
        case Quantity::Reactance:
            return "\u03a9";
        default:
            return {};
    }
}

bool QuantityHasPrefix(Quantity kind) {
    // D and Q are plain ratios, written without an SI prefix.
    return kind != Quantity::Dissipation && kind != Quantity::Quality;
}
