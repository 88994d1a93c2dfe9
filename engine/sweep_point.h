#pragma once

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

// One corrected point of an impedance sweep. Plain data.
struct SweepPoint {
    double frequency = 0.0;    // Hz, as played
    std::complex<double> z{};  // ohm, R + jX
    double uncertainty = 0.0;  // ohm: estimated scatter (one standard deviation) of z
    // ohm: the expanded uncertainty (k = 2), a bound on |z - Z_true| (BudgetFor); not a
    // number where the meter cannot tell (a curve read from a file).
    double expanded = std::numeric_limits<double>::quiet_NaN();
    double driveAmplitude = 0.0;  // the step's tone on the drive input, full scale = 1
    bool loadUsed = false;        // corrected with a load sweep

    double Magnitude() const { return std::abs(z); }
    double PhaseDegrees() const { return std::arg(z) * 180.0 / std::numbers::pi; }
};
