#pragma once

#include <complex>

// A rational stand-in for a power-law voice coil Z(w) = Krm w^Erm + j Kxm w^Exm, which no
// finite circuit has: an inductance L0 in series with sections, each a resistance Rk across an
// inductance Rk / wk, with corners wk spaced evenly on a log axis. L0 and the Rk are fitted by
// least squares to the power law over the audio band, relative to |Z| + `floorOhm` (the part
// of the driver's impedance that does not come from the coil, so that the error is small where
// it shows in the whole driver's impedance).
struct CoilLadder {
    static constexpr int kSections = 5;
    double l0 = 0.0;                    // henry
    double resistance[kSections] = {};  // ohm, Rk (may be negative for odd exponents)
    double corner[kSections] = {};      // rad/s, wk

    // The ladder's impedance at angular frequency omega (rad/s). Any thread.
    std::complex<double> Impedance(double omega) const;
};

// The power law's own impedance at omega (rad/s). Any thread.
std::complex<double> PowerLawCoil(double krm, double erm, double kxm, double exm, double omega);

// Fits the ladder to the power law between 10 Hz and 24 kHz. Any thread.
CoilLadder FitCoilLadder(double krm, double erm, double kxm, double exm, double floorOhm);
