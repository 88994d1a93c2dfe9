/*
 * Approximates a power-law voice coil by an inductance in series with resistor-inductor sections,
 * and evaluates both forms. FitCoilLadder first fixes the section corners on a log grid. It then
 * fits L0 and the Rk by weighted linear least squares: each of 400 log-spaced frequencies from 10
 * Hz to 24 kHz adds its real and imaginary parts to the normal equations. Gaussian elimination and
 * back substitution solve those equations. CoilLadder::Impedance and PowerLawCoil give the fitted
 * and the target impedance, and Section is shared by the fit and the evaluation.
 */
#include "sim/coil_ladder.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLowHz = 10.0;
constexpr double kHighHz = 24000.0;
constexpr int kFitPoints = 400;
constexpr int kUnknowns = CoilLadder::kSections + 1;  // L0 and the Rk

// The section's impedance per ohm of Rk: (j w / wk) / (1 + j w / wk).
std::complex<double> Section(double omega, double corner) {
    // Below the corner this is about j w / wk, an inductance of Rk / wk; far above it, it tends to
    // 1, a plain Rk; at w = wk it is (1 + j) / 2.
    const std::complex<double> x(0.0, omega / corner);
    return x / (1.0 + x);
}

}  // namespace

std::complex<double> CoilLadder::Impedance(double omega) const {
    std::complex<double> z(0.0, omega * l0);
    for (int k = 0; k < kSections; ++k) {
        z += resistance[k] * Section(omega, corner[k]);
    }
    return z;
}

std::complex<double> PowerLawCoil(double krm, double erm, double kxm, double exm, double omega) {
    return {krm * std::pow(omega, erm), kxm * std::pow(omega, exm)};
}

CoilLadder FitCoilLadder(double krm, double erm, double kxm, double exm, double floorOhm) {
    CoilLadder ladder;
    // Corners from a third of the band's bottom to three times its top.
    const double low = std::log(kTwoPi * kLowHz / 3.0);
    const double high = std::log(kTwoPi * kHighHz * 3.0);
    for (int k = 0; k < CoilLadder::kSections; ++k) {
        // With five sections the corners run from 2 pi 10 / 3, about 20.9 rad/s, to 2 pi 24000 ×
        // 3, about 452000 rad/s, each about 12.1 times the one before.
        ladder.corner[k] = std::exp(low + (high - low) * k / (CoilLadder::kSections - 1));
    }
    // Normal equations of the weighted linear least squares, real and imaginary rows.
    std::array<double, kUnknowns * kUnknowns> a{};
    std::array<double, kUnknowns> b{};
    for (int i = 0; i < kFitPoints; ++i) {
        const double omega =
            kTwoPi * kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>(i) / (kFitPoints - 1));
        const std::complex<double> target = PowerLawCoil(krm, erm, kxm, exm, omega);
        // Both the column and the target are scaled by this weight, so each residual is relative
        // to |Z| + floorOhm and the large impedances at high frequencies do not dominate the sum.
        const double weight = 1.0 / (std::abs(target) + floorOhm);
        std::array<std::complex<double>, kUnknowns> column{};
        column[0] = {0.0, omega};
        for (int k = 0; k < CoilLadder::kSections; ++k) {
            column[static_cast<std::size_t>(k + 1)] = Section(omega, ladder.corner[k]);
        }
        for (std::size_t r = 0; r < kUnknowns; ++r) {
            const std::complex<double> cr = column[r] * weight;
            // The real and imaginary parts act as two separate equations. Adding their products
            // builds the real normal equations of the stacked system, so the solved L0 and Rk are
            // real.
            b[r] += cr.real() * target.real() * weight + cr.imag() * target.imag() * weight;
            for (std::size_t c = 0; c < kUnknowns; ++c) {
                const std::complex<double> cc = column[c] * weight;
                a[r * kUnknowns + c] += cr.real() * cc.real() + cr.imag() * cc.imag();
            }
        }
    }
    // Gaussian elimination with partial pivoting (the system is small and well posed).
    for (std::size_t col = 0; col < kUnknowns; ++col) {
        // The row with the largest entry in this column is swapped into place, across the whole
        // row of a and its b.
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < kUnknowns; ++r) {
            if (std::abs(a[r * kUnknowns + col]) > std::abs(a[pivot * kUnknowns + col])) {
                pivot = r;
            }
        }
        for (std::size_t c = 0; c < kUnknowns; ++c) {
            std::swap(a[col * kUnknowns + c], a[pivot * kUnknowns + c]);
        }
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < kUnknowns; ++r) {
            const double factor = a[r * kUnknowns + col] / a[col * kUnknowns + col];
            for (std::size_t c = col; c < kUnknowns; ++c) {
                a[r * kUnknowns + c] -= factor * a[col * kUnknowns + c];
            }
            b[r] -= factor * b[col];
        }
    }
    std::array<double, kUnknowns> x{};
    // r counts from kUnknowns - 1 down to 0, and the test on the unsigned value stops the loop
    // before it wraps.
    for (std::size_t r = kUnknowns; r-- > 0;) {
        double s = b[r];
        for (std::size_t c = r + 1; c < kUnknowns; ++c) {
            s -= a[r * kUnknowns + c] * x[c];
        }
        x[r] = s / a[r * kUnknowns + r];
    }
    ladder.l0 = x[0];
    for (int k = 0; k < CoilLadder::kSections; ++k) {
        ladder.resistance[k] = x[static_cast<std::size_t>(k + 1)];
    }
    return ladder;
}
