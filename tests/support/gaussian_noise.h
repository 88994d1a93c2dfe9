#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace qx_test {

// Deterministic Gaussian noise, unit variance (Box-Muller over a 64-bit LCG): the same numbers
// for the same seed on every platform and library, so that a statistical test is repeatable.
class GaussianNoise {
  public:
    explicit GaussianNoise(std::uint64_t seed) : state_(seed * 2654435761ULL + 1ULL) {}

    // The next value.
    double Next() {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        const double u1 = Uniform();
        const double u2 = Uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1));
        spare_ = radius * std::sin(2.0 * std::numbers::pi * u2);
        hasSpare_ = true;
        return radius * std::cos(2.0 * std::numbers::pi * u2);
    }

    // A complex value with E|n|^2 = 1: each part of variance 1/2.
    std::complex<double> NextComplex() {
        const double re = Next();
        const double im = Next();
        return std::complex<double>(re, im) * std::sqrt(0.5);
    }

  private:
    double Uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }

    std::uint64_t state_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

}  // namespace qx_test
