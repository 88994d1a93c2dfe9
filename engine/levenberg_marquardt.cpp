/*
 * Fits parameters by damped Gauss-Newton steps. Linearise builds J'J and -J'r from a
 * forward-difference Jacobian, and SolveCholesky solves the damped normal equations.
 * LevenbergMarquardt accepts a step when the cost does not rise and shrinks lambda, or rejects it
 * and grows lambda tenfold. After the loop the same solver inverts J'J column by column, giving
 * the inverse normal matrix and the covariance scaled by the residual variance.
 */
#include "engine/levenberg_marquardt.h"

#include <algorithm>
#include <cmath>

namespace {

double SumOfSquares(const std::vector<double>& r) {
    double sum = 0.0;
    for (double v : r) {
        sum += v * v;
    }
    return sum;
}

bool AllFinite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The forward-difference Jacobian at p (residuals r), the normal matrix J'J and the gradient
// -J'r.
void Linearise(const ResidualFunction& residuals, const std::vector<double>& p,
               const std::vector<double>& r, std::vector<double>& normal,
               std::vector<double>& gradient) {
    const std::size_t n = p.size();
    const std::size_t m = r.size();
    std::vector<double> jacobian(m * n), shifted(m), q(p);
    for (std::size_t j = 0; j < n; ++j) {
        // The step scales with |p[j]| but never falls below 1e-7, so a parameter at 0 still moves:
        // p = 0 gives h = 1e-7, p = 250 gives h = 2.5e-5.
        const double h = 1e-7 * std::max(1.0, std::abs(p[j]));
        q[j] = p[j] + h;
        residuals(q, shifted);
        // Restoring q keeps each column a perturbation of one parameter only.
        q[j] = p[j];
        for (std::size_t i = 0; i < m; ++i) {
            jacobian[i * n + j] = (shifted[i] - r[i]) / h;
        }
    }
    std::fill(normal.begin(), normal.end(), 0.0);
    std::fill(gradient.begin(), gradient.end(), 0.0);
    for (std::size_t i = 0; i < m; ++i) {
        const double* row = &jacobian[i * n];
        for (std::size_t a = 0; a < n; ++a) {
            gradient[a] -= row[a] * r[i];
            for (std::size_t b = 0; b < n; ++b) {
                // Both triangles are filled, although SolveCholesky reads only the diagonal and
                // the lower triangle.
                normal[a * n + b] += row[a] * row[b];
            }
        }
    }
}

// Solves a x = b for a symmetric positive definite n x n `a` (row-major) by Cholesky; false
// when `a` is not positive definite.
bool SolveCholesky(std::vector<double> a, std::vector<double>& x, std::size_t n) {
    // Overwrites the diagonal and lower triangle of the copy with L, where a = L L'. The upper
    // triangle is left as it was and never read.
    for (std::size_t j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (std::size_t k = 0; k < j; ++k) {
            d -= a[j * n + k] * a[j * n + k];
        }
        // Negated so that a NaN pivot also fails.
        if (!(d > 0.0)) {
            return false;
        }
        d = std::sqrt(d);
        a[j * n + j] = d;
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k) {
                s -= a[i * n + k] * a[j * n + k];
            }
            a[i * n + j] = s / d;
        }
    }
    // Forward substitution L y = b, then back substitution L' x = y, both done in place in x.
    for (std::size_t i = 0; i < n; ++i) {
        double s = x[i];
        for (std::size_t k = 0; k < i; ++k) {
            s -= a[i * n + k] * x[k];
        }
        x[i] = s / a[i * n + i];
    }
    for (std::size_t i = n; i-- > 0;) {
        double s = x[i];
        for (std::size_t k = i + 1; k < n; ++k) {
            // a[k * n + i] reads L transposed.
            s -= a[k * n + i] * x[k];
        }
        x[i] = s / a[i * n + i];
    }
    return true;
}

}  // namespace

LeastSquaresFit LevenbergMarquardt(std::vector<double>& p, int residualCount,
                                   const ResidualFunction& residuals, int maxIterations) {
    LeastSquaresFit fit;
    const std::size_t n = p.size();
    // A negative count becomes 0, which then fails the m < n test below.
    const auto m = static_cast<std::size_t>(std::max(residualCount, 0));
    std::vector<double> r(m), trialR(m);
    residuals(p, r);
    // Returns with the result still NotFinite, no iterations and empty matrices when there are no
    // parameters, fewer residuals than parameters, or non-finite starting residuals.
    if (n == 0 || m < n || !AllFinite(r)) {
        return fit;
    }
    double cost = SumOfSquares(r);
    double lambda = 1e-3;
    std::vector<double> normal(n * n), gradient(n), step(n), trial(n);
    fit.result = LeastSquaresResult::IterationLimit;
    // After a rejected step, fresh stays false, so the existing Jacobian is reused rather than
    // recomputed.
    bool fresh = true;  // the Jacobian belongs to the current p
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        fit.iterations = iteration + 1;
        if (fresh) {
            Linearise(residuals, p, r, normal, gradient);
            fresh = false;
        }
        std::vector<double> damped = normal;
        for (std::size_t a = 0; a < n; ++a) {
            // Damping is proportional to each diagonal entry; the 1e-300 floor keeps a zero
            // diagonal from getting no damping at all.
            damped[a * n + a] += lambda * std::max(normal[a * n + a], 1e-300);
        }
        step = gradient;
        if (!SolveCholesky(damped, step, n)) {
            // A damped matrix that is not positive definite counts as a failed step: lambda grows
            // and the same linearisation is reused, and the iteration still counts.
            lambda *= 10.0;
            continue;
        }
        for (std::size_t a = 0; a < n; ++a) {
            trial[a] = p[a] + step[a];
        }
        residuals(trial, trialR);
        // Non-finite trial residuals give an infinite cost, so the step is always rejected.
        const double trialCost = AllFinite(trialR) ? SumOfSquares(trialR) : INFINITY;
        double largestStep = 0.0;
        for (std::size_t a = 0; a < n; ++a) {
            // The step is measured relative to |p|, but absolutely for |p| < 1: a step of 0.01 at
            // p = 50 gives 2e-4.
            largestStep = std::max(largestStep, std::abs(step[a]) / std::max(1.0, std::abs(p[a])));
        }
        if (trialCost <= cost) {
            const double drop = cost - trialCost;
            p = trial;
            r = trialR;
            cost = trialCost;
            lambda = std::max(lambda / 10.0, 1e-12);
            fresh = true;
            // Converged when the relative step is negligible, the cost barely dropped, or the cost
            // is essentially zero.
            if (largestStep < 1e-10 || drop <= 1e-14 * cost || cost < 1e-300) {
                fit.result = LeastSquaresResult::Converged;
                break;
            }
        } else {
            lambda *= 10.0;
            // After repeated tenfold increases, lambda above 1e12 means no damped step reduces the
            // cost.
            if (largestStep < 1e-12 || lambda > 1e12) {
                // No step downhill is left: p sits in the minimum to within rounding.
                fit.result = LeastSquaresResult::Converged;
                break;
            }
        }
    }
    fit.cost = cost;
    // Covariance from the Jacobian at the end.
    if (fresh) {
        // Relinearises only if the last step was accepted or the loop never ran. After a
        // rejection, normal already belongs to the final p.
        Linearise(residuals, p, r, normal, gradient);
    }
    // With m == n no degrees of freedom remain, so the covariance is zero while inverseNormal
    // still holds (J'J)^-1.
    const double variance = m > n ? cost / static_cast<double>(m - n) : 0.0;
    fit.covariance.assign(n * n, 0.0);
    fit.inverseNormal.assign(n * n, 0.0);
    for (std::size_t col = 0; col < n; ++col) {
        std::vector<double> unit(n, 0.0);
        unit[col] = 1.0;
        // Solving J'J x = e_col gives column col of the inverse. A J'J that is not positive
        // definite empties both matrices.
        if (!SolveCholesky(normal, unit, n)) {
            fit.covariance.clear();
            fit.inverseNormal.clear();
            break;
        }
        for (std::size_t row = 0; row < n; ++row) {
            fit.covariance[row * n + col] = unit[row] * variance;
            fit.inverseNormal[row * n + col] = unit[row];
        }
    }
    return fit;
}
