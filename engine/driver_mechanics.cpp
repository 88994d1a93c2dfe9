#include "engine/driver_mechanics.h"

#include <cmath>
#include <numbers>

namespace {

// The least fall of fs that the mass must cause: below it, fit noise of 0.1 % in either fs
// would move Mms by 5 % or more.
constexpr double kLeastShift = 1.02;

}  // namespace

AddedMassResult DriverMechanicsFromAddedMass(const SpeakerParameters& free,
                                             const SpeakerParameters& loaded, double addedMass,
                                             double diameter, DriverMechanics& mechanics) {
    if (!(addedMass > 0.0) || !std::isfinite(addedMass)) {
        return AddedMassResult::BadMass;
    }
    if (!(diameter > 0.0) || !std::isfinite(diameter)) {
        return AddedMassResult::BadDiameter;
    }
    const double ratio = free.fs / loaded.fs;
    if (!(ratio >= kLeastShift) || !std::isfinite(ratio)) {
        return AddedMassResult::NoShift;
    }
    const double omega = 2.0 * std::numbers::pi * free.fs;
    DriverMechanics m;
    m.mms = addedMass / (ratio * ratio - 1.0);
    m.cms = 1.0 / (omega * omega * m.mms);
    m.rms = omega * m.mms / free.qms;
    m.bl = std::sqrt(omega * m.mms * free.re / free.qes);
    m.sd = std::numbers::pi * diameter * diameter / 4.0;
    m.vas = AIR_DENSITY * SPEED_OF_SOUND * SPEED_OF_SOUND * m.sd * m.sd * m.cms;
    mechanics = m;
    return AddedMassResult::Ok;
}

const char* AddedMassResultText(AddedMassResult result) {
    switch (result) {
        case AddedMassResult::Ok:
            return "mechanical parameters found";
        case AddedMassResult::BadMass:
            return "the added mass must be positive";
        case AddedMassResult::BadDiameter:
            return "the cone diameter must be positive";
        case AddedMassResult::NoShift:
            return "the added mass did not lower the resonance (by at least 2 %)";
    }
    return "unknown added-mass problem";
}
