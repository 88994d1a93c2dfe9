#include "sim/band_limited_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int kNodes = 16;

// Gauss-Legendre nodes and weights on [0, 1]: exact for polynomials of degree 31.
struct GaussLegendre {
    std::array<double, kNodes> node{}, weight{};

    GaussLegendre() {
        for (int i = 0; i < kNodes; ++i) {
            double x = std::cos(std::numbers::pi * (i + 0.75) / (kNodes + 0.5));
            double slope = 1.0;
            for (int iteration = 0; iteration < 100; ++iteration) {
                double p0 = 1.0, p1 = x;
                for (int k = 2; k <= kNodes; ++k) {
                    const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                slope = kNodes * (x * p1 - p0) / (x * x - 1.0);
                const double step = p1 / slope;
                x -= step;
                if (std::fabs(step) < 1e-16) {
                    break;
                }
            }
            node[static_cast<std::size_t>(i)] = 0.5 * (1.0 - x);
            weight[static_cast<std::size_t>(i)] = 1.0 / ((1.0 - x * x) * slope * slope);
        }
    }
};

const GaussLegendre& Rule() {
    static const GaussLegendre rule;
    return rule;
}

// Modified Bessel function I0 by its power series; enough terms for beta up to 30.
double BesselI0(double x) {
    static const auto kInverseSquares = [] {
        std::array<double, 100> inverse{};
        for (std::size_t k = 1; k < inverse.size(); ++k) {
            inverse[k] = 1.0 / static_cast<double>(k * k);
        }
        return inverse;
    }();
    const double quarterSquare = 0.25 * x * x;
    double term = 1.0, sum = 1.0;
    for (std::size_t k = 1; k < kInverseSquares.size() && term > 1e-17 * sum; ++k) {
        term *= quarterSquare * kInverseSquares[k];
        sum += term;
    }
    return sum;
}

}  // namespace

BandLimitedKernel::BandLimitedKernel(int halfWidth, double beta)
    : halfWidth_(std::clamp(halfWidth, 1, kMaxTaps / 2)),
      beta_(beta),
      windowNorm_(BesselI0(beta)) {}

void BandLimitedKernel::Row(double position, double* values) const {
    // sin(pi (position - j)) = (-1)^j sin(pi position): one sine for the whole row.
    const double sine = std::sin(std::numbers::pi * position);
    double sum = 0.0;
    for (int i = 0; i < Taps(); ++i) {
        const int j = i - halfWidth_ + 1;
        const double t = position - j;
        const double x = t / halfWidth_;
        double value = 0.0;
        if (std::fabs(x) < 1.0) {
            const double window = BesselI0(beta_ * std::sqrt(1.0 - x * x)) / windowNorm_;
            if (t == 0.0) {
                value = window;
            } else if (position != 0.0 && position != 1.0) {
                value = window * (j % 2 == 0 ? sine : -sine) / (std::numbers::pi * t);
            }
        }
        values[i] = value;
        sum += value;
    }
    for (int i = 0; i < Taps(); ++i) {
        values[i] /= sum;
    }
}

void BandLimitedKernel::ModeTaps(std::complex<double> q, double span,
                                 std::complex<double>* taps) const {
    // With sigma = span - tau the integrand is e^{q sigma} h(span - sigma - j). A fast mode
    // forgets within a fraction of a sample: only sigma up to 60 time constants counts, split
    // so that q changes the exponent by at most 3 over each piece.
    const double decay = -q.real();
    const double reach = decay > 0.0 ? std::min(span, 60.0 / decay) : span;
    const int pieces =
        static_cast<int>(std::clamp(std::ceil(std::abs(q) * reach / 3.0), 1.0, 4096.0));
    const double width = reach / pieces;
    const GaussLegendre& rule = Rule();
    std::fill(taps, taps + Taps(), std::complex<double>(0.0));
    double values[kMaxTaps];
    for (int piece = 0; piece < pieces; ++piece) {
        for (int k = 0; k < kNodes; ++k) {
            const double sigma = width * (piece + rule.node[static_cast<std::size_t>(k)]);
            const std::complex<double> factor =
                width * rule.weight[static_cast<std::size_t>(k)] * std::exp(q * sigma);
            Row(span - sigma, values);
            for (int i = 0; i < Taps(); ++i) {
                taps[i] += factor * values[i];
            }
        }
    }
}

void BandLimitedKernel::ValueTaps(double span, double* taps) const {
    Row(span, taps);
}
