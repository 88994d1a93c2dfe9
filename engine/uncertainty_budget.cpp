/*
 * Builds the standard uncertainty terms of one impedance reading and their root sum of squares.
 * RoundingShare scales the method floor's rounding term by how much the input noise dithers it.
 */
#include "engine/uncertainty_budget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

const double kRectangular = 1.0 / std::sqrt(3.0);

}  // namespace

double RoundingShare(double inputNoise) {
    if (!std::isfinite(inputNoise) || !(inputNoise > 0.0)) {
        return 1.0;
    }
    const double steps = inputNoise / kSixteenBitStep;
    // This is the noise beyond the quantisation's own 1/12 step squared. Half a step gives 0.25 -
    // 0.083 = 0.167 and a share of 2 exp(-3.29), about 0.075.
    const double dither = std::max(0.0, steps * steps - 1.0 / 12.0);
    // Without dither the bound of 2 exceeds 1, so it is capped.
    return std::min(1.0, 2.0 * std::exp(-2.0 * std::numbers::pi * std::numbers::pi * dither));
}

UncertaintyBudget BudgetFor(std::complex<double> z, double statistical, double driveAmplitude,
                            bool loadUsed, const BudgetSetup& setup, double inputNoise) {
    UncertaintyBudget b;
    const double magnitude = std::abs(z);
    const double rs = setup.seriesResistance;
    // A non-finite reading or scatter, or a series resistance not above zero, makes every total
    // infinite; a finite scatter still shows.
    if (!std::isfinite(magnitude) || !std::isfinite(statistical) || !(rs > 0.0)) {
        const double inf = std::numeric_limits<double>::infinity();
        b.statistical = std::isfinite(statistical) ? statistical : inf;
        b.methodFloor = inf;
        b.combined = inf;
        b.expanded = inf;
        return b;
    }
    b.statistical = statistical;
    if (loadUsed) {
        b.loadTolerance = magnitude * setup.loadTolerance * kRectangular;
    } else {
        b.seriesTolerance = magnitude * setup.seriesTolerance * kRectangular;
        // The reading is the true value x (1 + e), e = R serial / Z_in, so it lies
        // |Z_read| e / (1 + e) from it.
        const double loading = rs / kAssumedInputOhm;
        // With 100 ohm the loading is 0.02, and |Z| = 8 ohm gives 8 x 0.0196 / sqrt 3, about 0.091
        // ohm.
        b.inputLoading = magnitude * loading / (1.0 + loading) * kRectangular;
    }
    const double drive =
        std::isfinite(driveAmplitude) ? std::max(driveAmplitude, kFloorLeastDrive) : 1.0;
    b.methodFloor = kFloorRounding * RoundingShare(inputNoise) / drive * std::norm(rs + z) / rs +
                    kFloorRelative * magnitude;
    // R serial's tolerance and the inputs' loading both make the R serial the correction takes:
    // their limits add.
    const double series = b.seriesTolerance + b.inputLoading;
    b.combined = std::sqrt(b.statistical * b.statistical + series * series +
                           b.loadTolerance * b.loadTolerance + b.methodFloor * b.methodFloor);
    b.expanded = kCoverageFactor * b.combined;
    return b;
}

bool UsableTolerance(double fraction) {
    return std::isfinite(fraction) && fraction >= 0.0 && fraction <= kMaxTolerance;
}
