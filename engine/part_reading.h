#pragma once

#include <complex>
#include <string>

// What a bench meter shows of one complex impedance: the part's main value (L, C or R) and a
// secondary value in the series or parallel model, |Z| and phase, each with the uncertainty
// that the impedance's own scatter gives it. Plain standard C++.

// The circuit a reading is expressed in.
enum class PartModel { Series, Parallel };

enum class ModelChoice { Auto = 0, Series = 1, Parallel = 2 };
enum class MainChoice { Auto = 0, Inductance = 1, Capacitance = 2, Resistance = 3 };
enum class SecondaryChoice { Auto = 0, Resistance = 1, Dissipation = 2, Quality = 3 };

// What a shown number is.
enum class Quantity { Inductance, Capacitance, Resistance, Reactance, Dissipation, Quality };

struct PartChoices {
    ModelChoice model = ModelChoice::Auto;
    MainChoice main = MainChoice::Auto;
    SecondaryChoice secondary = SecondaryChoice::Auto;
};

// A value and its uncertainty (one standard deviation), in SI units (degrees for a phase).
struct Measured {
    double value = 0.0;
    double uncertainty = 0.0;
};

struct PartReading {
    PartModel model = PartModel::Series;
    Quantity mainKind = Quantity::Resistance;
    Measured main;
    Quantity secondaryKind = Quantity::Quality;
    Measured secondary;
    Measured magnitude;     // |Z|, ohm
    Measured phaseDegrees;  // of Z
};

// The automatic choices of the last reading, so that a part near a boundary keeps its model and
// its main quantity instead of flickering. One per tone; a new run starts from a fresh one.
struct AutoChoiceState {
    bool haveModel = false;
    PartModel model = PartModel::Series;
    bool haveMain = false;
    bool reactive = false;
};

// |Z| below which the automatic model is series, and above which it is parallel; in between
// the last choice stays (the first one splits at the geometric middle).
inline constexpr double kSeriesBelowOhm = 100.0;
inline constexpr double kParallelAboveOhm = 10000.0;
// Phase (degrees, either sign) below which the automatic main quantity is R, and above which it
// is L or C; in between the last choice stays (the first one splits at the middle).
inline constexpr double kResistiveBelowDegrees = 8.0;
inline constexpr double kReactiveAboveDegrees = 12.0;

// Reads impedance `z` (ohm) with scatter `uncertainty` (ohm, each of R and X) at `frequency`
// Hz as `choices` ask, updating `state` for the automatic ones. A fixed L or C reads with its
// sign (a capacitor read as L gives a negative inductance). Any thread.
PartReading ReadPart(std::complex<double> z, double uncertainty, double frequency,
                     const PartChoices& choices, AutoChoiceState& state);

// Which quantities mean something for an impedance read with uncertainty `uncertainty` (ohm):
// L, C and D need a reactance that it tells from 0, Q and the parallel R a resistance too.
struct Applicable {
    bool reactive = true;
    bool resistive = true;
};
// Any thread.
Applicable ApplicableQuantities(std::complex<double> z, double uncertainty);

// As ReadPart, but where the reactance is within `uncertainty` of 0 the reading is R and X
// whatever `choices` ask (no Cs of a resistor, no D of 0 +- 1e10), and where the resistance is,
// a Q asked for gives way to the series R. Any thread.
PartReading ReadApplicablePart(std::complex<double> z, double uncertainty, double frequency,
                               const PartChoices& choices, AutoChoiceState& state);

// The symbol of a quantity in a model: "Ls", "Cp", "ESR" (a capacitor's series R), "Rs", "Rp",
// "Xs", "Xp", "D", "Q". `mainKind` tells whose series resistance an R is. Any thread.
std::string QuantitySymbol(Quantity kind, PartModel model, Quantity mainKind);
// The unit: "H", "F", "Ω" (UTF-8) or empty. Any thread.
std::string QuantityUnit(Quantity kind);
// Whether the quantity takes an SI prefix. Any thread.
bool QuantityHasPrefix(Quantity kind);
