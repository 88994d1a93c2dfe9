#pragma once

#include <cstdint>

#include "engine/speaker_fit.h"

// Air at about 20 degC, as loudspeaker data sheets assume.
inline constexpr double AIR_DENSITY = 1.18;      // kg/m^3
inline constexpr double SPEED_OF_SOUND = 343.0;  // m/s

// The mechanical parameters of a driver, from its free-air fit and a second fit with a known
// mass added to the cone.
struct DriverMechanics {
    double mms = 0.0;  // kg: moving mass, M / ((fs / fs')^2 - 1)
    double cms = 0.0;  // m/N: suspension compliance, 1 / ((2 pi fs)^2 Mms)
    double rms = 0.0;  // kg/s: mechanical loss, 2 pi fs Mms / Qms
    double bl = 0.0;   // T m: force factor, sqrt(2 pi fs Mms Re / Qes)
    double sd = 0.0;   // m^2: effective cone area, pi d^2 / 4
    double vas = 0.0;  // m^3: air volume of the compliance, rho c^2 Sd^2 Cms
};

enum class AddedMassResult : std::int32_t {
    Ok = 0,
    BadMass,      // the added mass is not positive, or absurd (10 kg or more)
    BadDiameter,  // the cone diameter is not positive, or absurd (2 m or more)
    NoShift,      // fs did not fall by at least 2 % with the mass on
    BadVolume,    // the box volume is not positive, or absurd (10 m^3 or more)
    NoBoxRise,    // fs did not rise by at least 2 % in the box
    SameMasses,   // the two added masses differ by less than 10 %
};

// Mms, Cms, Rms, BL, Sd and Vas from the free-air fit `free`, the fit with `addedMass` (kg) on
// the cone `loaded`, and the cone's effective diameter (m). Any thread.
AddedMassResult DriverMechanicsFromAddedMass(const SpeakerParameters& free,
                                             const SpeakerParameters& loaded, double addedMass,
                                             double diameter, DriverMechanics& mechanics);

// A short English description of `result`. Any thread.
const char* AddedMassResultText(AddedMassResult result);

// How Vas was found.
enum class VasMethod : std::int32_t {
    AddedMass = 0,  // one known mass on the cone
    DualAddedMass,  // two known masses: a line through three resonances
    SealedBox,      // the driver in a sealed box of known net volume: fc and Qec
};

// The method's word in qx-cli's output: added_mass, dual_added_mass, sealed_box. Any thread.
const char* VasMethodKey(VasMethod method);

// A known quantity and its stated tolerance (one standard deviation), SI units.
struct Toleranced {
    double value = 0.0;
    double sigma = 0.0;
};

// The mechanical values by one method, each with its standard deviation from the fits'
// covariances and the stated tolerances.
struct MechanicsFit {
    AddedMassResult result = AddedMassResult::Ok;
    VasMethod method = VasMethod::AddedMass;
    DriverMechanics values;
    DriverMechanics sigma;
};

// By one added mass: the free fit and the fit with `mass` on the cone. Any thread.
MechanicsFit MechanicsByAddedMass(const SpeakerFit& free, const SpeakerFit& loaded, Toleranced mass,
                                  Toleranced diameter);

// By two added masses: 1 / (2 pi f)^2 = Cms (Mms + M) through the three resonances (M = 0,
// mass1, mass2); Mms from the line's intercept over its slope. Any thread.
MechanicsFit MechanicsByTwoMasses(const SpeakerFit& free, const SpeakerFit& loaded1,
                                  Toleranced mass1, const SpeakerFit& loaded2, Toleranced mass2,
                                  Toleranced diameter);

// By a sealed box of net `volume` (m^3): Vas = Vb (fc Qec / (fs Qes) - 1), which holds also
// when the box's air adds to the moving mass; Cms from Vas and Sd, Mms from fs and Cms. Any
// thread.
MechanicsFit MechanicsBySealedBox(const SpeakerFit& free, const SpeakerFit& boxed,
                                  Toleranced volume, Toleranced diameter);
