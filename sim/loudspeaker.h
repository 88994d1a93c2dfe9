#pragma once

#include <complex>

#include "engine/driver_mechanics.h"

// The air the meter's driver fit assumes, for the equivalent volume Vas = rho c^2 Sd^2 Cms: the
// modelled driver's true Vas is then the one a perfect measurement reads.
inline constexpr double kAirDensity = AIR_DENSITY;       // kg/m^3
inline constexpr double kSpeedOfSound = SPEED_OF_SOUND;  // m/s

// A moving-coil driver by its small-signal parameters, in SI units. Electrically it is Re in
// series with the voice coil's reactive part and with the motional branch: Res, Lces and Cmes in
// parallel. The coil is Le, plus L2 with R2 across it when both are given, plus Krm w^Erm + j Kxm
// w^Exm when Krm or Kxm is given (the eddy-current losses of a real coil). A mass fixed to the
// cone lowers fs and raises both Qs as the extra mass would; a sealed box adds the stiffness of
// its air, which raises fs and both Qs.
struct Loudspeaker {
    double re = 0.0;         // ohm, voice-coil resistance
    double le = 0.0;         // henry, voice-coil inductance
    double fs = 0.0;         // hertz, resonance of the bare driver
    double qms = 0.0;        // mechanical Q of the bare driver
    double qes = 0.0;        // electrical Q of the bare driver
    double mms = 0.0;        // kg, moving mass with its air load; 0 when not given
    double addedMass = 0.0;  // kg, fixed to the cone (needs mms)
    double sd = 0.0;         // m^2, effective cone area; 0 when not given
    double l2 = 0.0;         // henry, the coil's second inductance (with r2)
    double r2 = 0.0;         // ohm, across l2
    double krm = 0.0;        // ohm at 1 rad/s, the coil's lossy resistance Krm w^Erm
    double erm = 0.0;        //
    double kxm = 0.0;        // ohm at 1 rad/s, the coil's reactance Kxm w^Exm
    double exm = 0.0;        //
    double boxVolume = 0.0;  // m^3, net volume of the sealed box; 0 in free air (needs mms, sd)

    bool operator==(const Loudspeaker&) const = default;

    // Resonance and Qs with the added mass on the cone and in the box: with m = (Mms + M) / Mms
    // and k = 1 + Vas / Vb, fs sqrt(k / m) and Q sqrt(k m). Any thread.
    double LoadedFs() const;
    double LoadedQms() const;
    double LoadedQes() const;

    // The motional branch with the added mass: Res = Re Qms / Qes (ohm), Cmes = Qes / (2 pi fs
    // Re) (farad), Lces = 1 / ((2 pi fs)^2 Cmes) (henry). Any thread.
    double Res() const;
    double Cmes() const;
    double Lces() const;

    // Impedance at angular frequency omega (rad/s), with the added mass and the box. Any thread.
    std::complex<double> Impedance(double omega) const;

    // The voice coil's part of the impedance beyond Re at omega (rad/s). Any thread.
    std::complex<double> CoilImpedance(double omega) const;

    // Whether the coil has the power-law term, which the circuit model approximates. Any thread.
    bool HasPowerLawCoil() const { return krm > 0.0 || kxm > 0.0; }

    // Vas of the bare driver (m^3), from Mms and Sd; 0 when either is unknown. Any thread.
    double Vas() const;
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
    double l2 = 0.0;   // henry
    double r2 = 0.0;   // ohm
    double krm = 0.0, erm = 0.0, kxm = 0.0, exm = 0.0;
    double mms = 0.0;  // kg
    double cms = 0.0;  // m/N, 1 / ((2 pi fs)^2 Mms)
    double bl = 0.0;   // T m, sqrt(2 pi fs Mms Re / Qes)
    double rms = 0.0;  // kg/s, 2 pi fs Mms / Qms
    double vas = 0.0;  // m^3, rho c^2 Sd^2 Cms
};

// The true parameters of `driver`; `sd` (m^2) replaces the driver's own Sd when above 0. Any
// thread.
LoudspeakerTruth TrueParameters(const Loudspeaker& driver, double sd = 0.0);
