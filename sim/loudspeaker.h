#pragma once

#include <complex>

#include "engine/driver_mechanics.h"

// The air the meter's driver fit assumes, for the equivalent volume Vas = rho c^2 Sd^2 Cms: the
// modelled driver's true Vas is then the one a perfect measurement reads.
inline constexpr double kAirDensity = AIR_DENSITY;       // kg/m^3
inline constexpr double kSpeedOfSound = SPEED_OF_SOUND;  // m/s

// A moving-coil driver in free air by its small-signal parameters, in SI units. Electrically it
// is Re in series with Le and with the motional branch: Res, Lces and Cmes in parallel. A mass
// fixed to the cone lowers fs and raises both Qs as the extra mass would.
struct Loudspeaker {
    double re = 0.0;         // ohm, voice-coil resistance
    double le = 0.0;         // henry, voice-coil inductance
    double fs = 0.0;         // hertz, resonance of the bare driver
    double qms = 0.0;        // mechanical Q of the bare driver
    double qes = 0.0;        // electrical Q of the bare driver
    double mms = 0.0;        // kg, moving mass with its air load; 0 when not given
    double addedMass = 0.0;  // kg, fixed to the cone (needs mms)
    double sd = 0.0;         // m^2, effective cone area; 0 when not given

    bool operator==(const Loudspeaker&) const = default;

    // Resonance and Qs with the added mass on the cone: fs sqrt(Mms / (Mms + M)), Q sqrt((Mms +
    // M) / Mms). Any thread.
    double LoadedFs() const;
    double LoadedQms() const;
    double LoadedQes() const;

    // The motional branch with the added mass: Res = Re Qms / Qes (ohm), Cmes = Qes / (2 pi fs
    // Re) (farad), Lces = 1 / ((2 pi fs)^2 Cmes) (henry). Any thread.
    double Res() const;
    double Cmes() const;
    double Lces() const;

    // Impedance at angular frequency omega (rad/s), with the added mass. Any thread.
    std::complex<double> Impedance(double omega) const;
};

// The driver's own parameters (without the added mass), as a fit of its impedance should find
// them. Mms, Cms, BL and Rms are 0 unless Mms is known; Vas is 0 unless Sd is known too.
struct LoudspeakerTruth {
    double re = 0.0;   // ohm
    double fs = 0.0;   // hertz
    double qms = 0.0;  //
    double qes = 0.0;  //
    double qts = 0.0;  // Qms Qes / (Qms + Qes)
    double le = 0.0;   // henry
    double mms = 0.0;  // kg
    double cms = 0.0;  // m/N, 1 / ((2 pi fs)^2 Mms)
    double bl = 0.0;   // T m, sqrt(2 pi fs Mms Re / Qes)
    double rms = 0.0;  // kg/s, 2 pi fs Mms / Qms
    double vas = 0.0;  // m^3, rho c^2 Sd^2 Cms
};

// The true parameters of `driver`; `sd` (m^2) replaces the driver's own Sd when above 0. Any
// thread.
LoudspeakerTruth TrueParameters(const Loudspeaker& driver, double sd = 0.0);
