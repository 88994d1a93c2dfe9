#pragma once

#include <cmath>
#include <complex>
#include <numbers>

// One corrected point of an impedance sweep. Plain data.
struct SweepPoint {
    double frequency = 0.0;    // Hz, as played
    std::complex<double> z{};  // ohm, R + jX
    double uncertainty = 0.0;  // ohm: estimated scatter (one standard deviation) of z

    double Magnitude() const { return std::abs(z); }
    double PhaseDegrees() const { return std::arg(z) * 180.0 / std::numbers::pi; }
};
