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
    BadMass,      // the added mass is not positive
    BadDiameter,  // the cone diameter is not positive
    NoShift,      // fs did not fall by at least 2 % with the mass on
};

// Mms, Cms, Rms, BL, Sd and Vas from the free-air fit `free`, the fit with `addedMass` (kg) on
// the cone `loaded`, and the cone's effective diameter (m). Any thread.
AddedMassResult DriverMechanicsFromAddedMass(const SpeakerParameters& free,
                                             const SpeakerParameters& loaded, double addedMass,
                                             double diameter, DriverMechanics& mechanics);

// A short English description of `result`. Any thread.
const char* AddedMassResultText(AddedMassResult result);
