#pragma once

#include <array>
#include <complex>

// A polynomial in s with real coefficients, of small fixed degree so that it never allocates.
class Polynomial {
  public:
    static constexpr int kMaxDegree = 10;

    Polynomial() = default;
    // The constant `c`.
    Polynomial(double c);  // NOLINT: a number is a polynomial of degree 0
    // c0 + c1 s.
    static Polynomial Linear(double c0, double c1);

    // Highest power with a non-zero coefficient; -1 for the zero polynomial.
    int Degree() const;
    double Coefficient(int power) const { return c_[static_cast<std::size_t>(power)]; }
    void SetCoefficient(int power, double value) { c_[static_cast<std::size_t>(power)] = value; }
    bool IsZero() const { return Degree() < 0; }

    // Value at a complex s (Horner).
    std::complex<double> operator()(std::complex<double> s) const;
    Polynomial Derivative() const;

    // The polynomial of s * scale, so that roots in units of 1/scale come out.
    Polynomial ScaledArgument(double scale) const;

    // All Degree() roots, refined to full precision; widely spread moduli are fine. Returns the
    // count written to `roots` (at least kMaxDegree slots).
    int Roots(std::complex<double>* roots) const;

    friend Polynomial operator+(const Polynomial& a, const Polynomial& b);
    friend Polynomial operator-(const Polynomial& a, const Polynomial& b);
    friend Polynomial operator*(const Polynomial& a, const Polynomial& b);

  private:
    std::array<double, kMaxDegree + 1> c_{};  // lowest power first
};
