#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Fills `residuals` (residualCount values) for the parameters `p`.
using ResidualFunction = std::function<void(const std::vector<double>& p, std::vector<double>& r)>;

// How a least-squares minimisation ended.
enum class LeastSquaresResult : std::int32_t {
    Converged = 0,   // the step or the cost's change fell below the tolerance
    IterationLimit,  // still moving after the allowed iterations
    NotFinite,       // the residuals were not finite at the start
};

struct LeastSquaresFit {
    LeastSquaresResult result = LeastSquaresResult::NotFinite;
    int iterations = 0;
    double cost = 0.0;                  // sum of squared residuals at the end
    std::vector<double> covariance;     // n x n, row-major: (J'J)^-1 scaled by cost / (m - n)
    std::vector<double> inverseNormal;  // n x n, row-major: (J'J)^-1 itself; empty when singular
};

// Minimises the sum of squared residuals over `p` (updated in place) by Levenberg-Marquardt
// with a forward-difference Jacobian. Meant for a handful of well-scaled parameters (say log
// values); the normal equations are solved by Cholesky. Allocates; any thread.
LeastSquaresFit LevenbergMarquardt(std::vector<double>& p, int residualCount,
                                   const ResidualFunction& residuals, int maxIterations = 200);
