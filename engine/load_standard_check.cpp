/*
 * Checks a load reading against the entered resistor value and turns the verdict into one line of
 * user text. Both limits widen by the loading ratio R serial / kAssumedInputOhm. CheckLoadStandard
 * tests phase before magnitude, and DescribeLoadStandard formats the LoadStandardSeen it returns.
 */
#include "engine/load_standard_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/uncertainty_budget.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

}  // namespace

LoadStandardSeen CheckLoadStandard(std::complex<double> z, double frequency, double enteredOhms,
                                   double seriesResistance) {
    LoadStandardSeen seen{LoadStandardVerdict::Plausible, frequency, z, enteredOhms};
    const double loading = seriesResistance / kAssumedInputOhm;
    const double phaseLimit =
        kLoadPhaseLimitDegrees + std::asin(std::min(1.0, loading)) * kDegreesPerRadian;
    const double magnitudeLimit = kLoadMagnitudeLimit + loading;
    const double magnitude = std::abs(z);
    // Phase is judged only for a finite magnitude, and the negated <= makes a NaN phase fail. An
    // infinite or NaN magnitude falls through to OffValue.
    if (std::isfinite(magnitude) && !(std::fabs(std::arg(z)) * kDegreesPerRadian <= phaseLimit)) {
        seen.verdict = LoadStandardVerdict::NotResistive;
    } else if (!std::isfinite(magnitude) ||
               !(std::fabs(magnitude / enteredOhms - 1.0) <= magnitudeLimit)) {
        seen.verdict = LoadStandardVerdict::OffValue;
    }
    return seen;
}

std::string DescribeLoadStandard(const LoadStandardSeen& seen) {
    if (seen.verdict == LoadStandardVerdict::Plausible) {
        return {};
    }
    char text[256];
    const double magnitude = std::abs(seen.z);
    // An infinite magnitude is worded as open leads, since no angle can be shown.
    if (!std::isfinite(magnitude)) {
        std::snprintf(text, sizeof text,
                      "the known resistor of %g \u03a9 reads as open leads at %g Hz; is it "
                      "connected?",
                      seen.enteredOhms, seen.frequency);
        return text;
    }
    double degrees = std::arg(seen.z) * kDegreesPerRadian;
    if (std::fabs(degrees) < 0.05) {
        degrees = 0.0;  // no "-0.0"
    }
    std::snprintf(text, sizeof text,
                  "the known resistor of %g \u03a9 reads as %.4g \u03a9 at %.1f\u00b0 at %g Hz; "
                  "%s",
                  seen.enteredOhms, magnitude, degrees, seen.frequency,
                  seen.verdict == LoadStandardVerdict::NotResistive
                      ? "not a resistor: is a part still in the leads?"
                      : "is its value entered right?");
    return text;
}
