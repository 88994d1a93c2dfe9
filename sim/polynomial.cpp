/*
 * Holds real-coefficient polynomials of bounded degree, stored by ascending power, with
 * evaluation, derivative, argument scaling, arithmetic and roots. Roots strips roots at zero and
 * solves degrees one and two in closed form. Higher degrees go to an Aberth-Ehrlich iteration
 * started on circles from the Newton polygon of the coefficient magnitudes. A product past
 * kMaxDegree throws length_error, while sums work element-wise over the fixed array.
 */
#include "sim/polynomial.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

using Complex = std::complex<double>;

// Starting points on circles whose radii follow the upper convex hull of log|a_k| (the Newton
// polygon): each edge from power i to j holds j - i roots of about that modulus. Needed when the
// moduli span many decades, as the poles of a circuit with a 10 ns and a 100 s time constant do.
void NewtonPolygonStart(const double* a, int degree, Complex* z) {
    int hull[Polynomial::kMaxDegree + 1];
    int size = 0;
    auto logAbs = [&](int k) { return std::log(std::fabs(a[k])); };
    for (int k = 0; k <= degree; ++k) {
        if (a[k] == 0.0) {
            continue;
        }
        // Keep the hull upper-convex: drop the last point while it lies on or below the chord.
        while (size >= 2) {
            const int i = hull[size - 2], j = hull[size - 1];
            const double cross =
                (j - i) * (logAbs(k) - logAbs(i)) - (k - i) * (logAbs(j) - logAbs(i));
            // A negative cross means j lies strictly above the chord from i to k, so j stays on
            // the hull.
            if (cross < 0.0) {
                break;
            }
            --size;
        }
        hull[size++] = k;
    }
    // With a[0] and a[degree] non-zero, the hull runs from 0 to degree, so the edge counts sum to
    // degree and fill z.
    int written = 0;
    for (int e = 0; e + 1 < size; ++e) {
        const int i = hull[e], j = hull[e + 1];
        const int count = j - i;
        // For (s+1)(s+1e6), with a = {1e6, 1e6+1, 1}, both edges stay on the hull and give radii
        // near 1 and 1e6, the true roots.
        const double radius = std::exp((logAbs(i) - logAbs(j)) / count);
        for (int l = 0; l < count; ++l) {
            const double angle = 2.0 * std::numbers::pi * (l + 0.25) / count + 0.4;
            z[written++] = std::polar(radius, angle);
        }
    }
}

void ValueAndSlope(const double* a, int degree, Complex z, Complex& value, Complex& slope) {
    value = a[degree];
    slope = 0.0;
    for (int k = degree - 1; k >= 0; --k) {
        // Computes p and p' together by Horner's rule. For p = s^2 at z = 3, the loop ends with
        // value 9 and slope 6.
        slope = slope * z + value;
        value = value * z + a[k];
    }
}

// Aberth-Ehrlich iteration for all roots at once; a[0] and a[degree] are non-zero.
void Aberth(const double* a, int degree, Complex* z) {
    NewtonPolygonStart(a, degree, z);
    for (int iteration = 0; iteration < 500; ++iteration) {
        bool moved = false;
        for (int k = 0; k < degree; ++k) {
            Complex value, slope;
            ValueAndSlope(a, degree, z[k], value, slope);
            if (value == 0.0) {
                continue;
            }
            const Complex ratio = value / slope;
            Complex repulsion = 0.0;
            for (int j = 0; j < degree; ++j) {
                // Coinciding estimates are skipped so the repulsion sum never divides by zero.
                if (j != k && z[k] != z[j]) {
                    repulsion += 1.0 / (z[k] - z[j]);
                }
            }
            const Complex step = ratio / (1.0 - ratio * repulsion);
            // A zero slope can make the step infinite or NaN, and that estimate then waits for the
            // next sweep.
            if (!(std::isfinite(step.real()) && std::isfinite(step.imag()))) {
                continue;
            }
            // Updates in place, so later roots in the same sweep already see this one.
            z[k] -= step;
            // Iteration stops once every step in a sweep is within 1e-15 of its root's modulus, or
            // after 500 sweeps.
            if (std::abs(step) > 1e-15 * std::abs(z[k])) {
                moved = true;
            }
        }
        if (!moved) {
            break;
        }
    }
}

}  // namespace

Polynomial::Polynomial(double c) {
    c_[0] = c;
}

Polynomial Polynomial::Linear(double c0, double c1) {
    Polynomial p;
    p.c_[0] = c0;
    p.c_[1] = c1;
    return p;
}

int Polynomial::Degree() const {
    for (int k = kMaxDegree; k >= 0; --k) {
        if (c_[static_cast<std::size_t>(k)] != 0.0) {
            return k;
        }
    }
    return -1;
}

std::complex<double> Polynomial::operator()(std::complex<double> s) const {
    Complex value = 0.0;
    // The zero polynomial has Degree -1, and max makes it evaluate to c_[0], which is 0.
    for (int k = std::max(Degree(), 0); k >= 0; --k) {
        value = value * s + c_[static_cast<std::size_t>(k)];
    }
    return value;
}

Polynomial Polynomial::Derivative() const {
    Polynomial d;
    for (std::size_t k = 1; k < c_.size(); ++k) {
        // For example, 3 + 2s + s^2 becomes 2 + 2s.
        d.c_[k - 1] = static_cast<double>(k) * c_[k];
    }
    return d;
}

Polynomial Polynomial::ScaledArgument(double scale) const {
    Polynomial p;
    double power = 1.0;
    for (std::size_t k = 0; k < c_.size(); ++k) {
        p.c_[k] = c_[k] * power;
        power *= scale;
    }
    return p;
}

int Polynomial::Roots(std::complex<double>* roots) const {
    const int degree = Degree();
    // Constants have no roots. Otherwise `roots` must hold Degree() entries.
    if (degree <= 0) {
        return 0;
    }
    int zeros = 0;
    // Stops at or before c_[degree], which is non-zero. When it stops there, rest is 0 and every
    // root is 0.
    while (c_[static_cast<std::size_t>(zeros)] == 0.0) {
        roots[zeros++] = 0.0;
    }
    const double* a = c_.data() + zeros;
    const int rest = degree - zeros;
    Complex* z = roots + zeros;
    if (rest == 1) {
        z[0] = -a[0] / a[1];
    } else if (rest == 2) {
        // The root of larger modulus first, the other from the product: no cancellation.
        const double discriminant = a[1] * a[1] - 4.0 * a[2] * a[0];
        const Complex root = std::sqrt(Complex(discriminant));
        // For s^2 - 3s + 2 the discriminant is 1, and a[1] < 0 takes -root. That gives big = 2,
        // and the other root is 2 / 2 = 1.
        const Complex big = -(a[1] + (a[1] >= 0.0 ? root : -root)) / (2.0 * a[2]);
        z[0] = big;
        z[1] = a[0] / (a[2] * big);
    } else if (rest > 2) {
        Aberth(a, rest, z);
    }
    return degree;
}

Polynomial operator+(const Polynomial& a, const Polynomial& b) {
    Polynomial sum;
    for (std::size_t k = 0; k < sum.c_.size(); ++k) {
        sum.c_[k] = a.c_[k] + b.c_[k];
    }
    return sum;
}

Polynomial operator-(const Polynomial& a, const Polynomial& b) {
    Polynomial difference;
    for (std::size_t k = 0; k < difference.c_.size(); ++k) {
        difference.c_[k] = a.c_[k] - b.c_[k];
    }
    return difference;
}

Polynomial operator*(const Polynomial& a, const Polynomial& b) {
    const int da = a.Degree(), db = b.Degree();
    Polynomial product;
    if (da < 0 || db < 0) {
        // A zero factor gives the zero polynomial before the degree check.
        return product;
    }
    if (da + db > Polynomial::kMaxDegree) {
        throw std::length_error("polynomial degree above the model's limit");
    }
    for (int i = 0; i <= da; ++i) {
        for (int j = 0; j <= db; ++j) {
            product.c_[static_cast<std::size_t>(i + j)] +=
                a.c_[static_cast<std::size_t>(i)] * b.c_[static_cast<std::size_t>(j)];
        }
    }
    return product;
}
