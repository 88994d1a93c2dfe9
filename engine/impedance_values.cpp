/*
 * Converts one complex impedance into the readings of an LCR meter: magnitude and phase, D and Q,
 * and the equivalent series and parallel R, each with an L or a C chosen by the sign of the
 * reactance or of the susceptance.
 */
#include "engine/impedance_values.h"

#include <cmath>
#include <numbers>

ImpedanceValues DeriveImpedanceValues(std::complex<double> z, double frequency) {
    ImpedanceValues v;
    const double r = z.real();
    const double x = z.imag();
    const double omega = 2.0 * std::numbers::pi * frequency;
    v.magnitude = std::abs(z);
    v.phaseDegrees = std::arg(z) * 180.0 / std::numbers::pi;
    // For a pure resistance with r nonzero, x is 0, so D is infinite, Q is 0, and neither Ls nor
    // Cs is set.
    v.dissipation = std::fabs(r / x);
    v.quality = std::fabs(x / r);
    v.series.resistance = r;
    if (x > 0.0) {
        v.series.inductance = x / omega;
    } else if (x < 0.0) {
        v.series.capacitance = -1.0 / (omega * x);
    }
    // Admittance G + jB of the same impedance.
    const std::complex<double> y = 1.0 / z;
    v.parallel.resistance = 1.0 / y.real();
    if (y.imag() < 0.0) {
        v.parallel.inductance = -1.0 / (omega * y.imag());
    } else if (y.imag() > 0.0) {
        v.parallel.capacitance = y.imag() / omega;
    }
    return v;
}
