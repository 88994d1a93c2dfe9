#include "engine/sweep_confirmation.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/drift_floor.h"

namespace {

// Smallest sigma a step weighs with, so noise-free steps still get finite weights.
constexpr double MIN_SIGMA = 1e-12;
// Steps of the same plan are played at the same frequency; anything further apart is another
// plan.
constexpr double SAME_FREQUENCY = 1e-9;

}  // namespace

SweepConfirmation ConfirmSweepStandard(const std::vector<StepRatio>& kept,
                                       const std::vector<StepRatio>& check) {
    SweepConfirmation c;
    if (kept.empty() || kept.size() != check.size()) {
        return c;
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (!(std::abs(kept[k].frequency - check[k].frequency) <=
              SAME_FREQUENCY * kept[k].frequency)) {
            return c;
        }
    }
    c.steps = kept.size();
    c.worstExcess = -1.0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const ComplexEstimate& a = kept[k].ratio;
        const ComplexEstimate& b = check[k].ratio;
        const double deviation = std::abs(b.value - a.value);
        // The meter's rule for a block against its kept step.
        const double allowed =
            SAME_LEADS_SIGMAS * std::hypot(a.sigma, b.sigma) + DriftFloor(a.value);
        const double excess = deviation / allowed;
        // A NaN ratio counts as beyond any allowance.
        const double ranked = std::isnan(excess) ? HUGE_VAL : excess;
        if (ranked > c.worstExcess) {
            c.worstExcess = ranked;
            c.worstFrequency = kept[k].frequency;
            c.worstDeviation = deviation / std::abs(a.value);
        }
    }
    std::complex<double> sum{};
    double weights = 0.0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const ComplexEstimate& a = kept[k].ratio;
        const ComplexEstimate& b = check[k].ratio;
        const double sigma = std::max(std::hypot(a.sigma, b.sigma), MIN_SIGMA) / std::abs(a.value);
        const double weight = 1.0 / (sigma * sigma);
        sum += weight * (b.value - a.value) / a.value;
        weights += weight;
    }
    c.commonDeviation = std::abs(sum / weights);
    const double commonAllowed = SAME_LEADS_SIGMAS / std::sqrt(weights) + DRIFT_FLOOR_RELATIVE;
    c.commonExcess = c.commonDeviation / commonAllowed;
    if (std::isnan(c.commonExcess)) {
        c.commonExcess = HUGE_VAL;
    }
    c.confirmed = c.worstExcess <= 1.0 && c.commonExcess <= 1.0;
    return c;
}
