/*
 * Plausibility checks on corrected readings. CheckReading classifies one impedance, and
 * SummarizeFaults scans a row of such verdicts for the pattern a channel slip leaves.
 * SlippedSamples tests whether two blocks' ratios differ by a pure time shift. CheckLoadStandard
 * and DescribeLoadStandard judge the load standard's reading and put it into words.
 */
#include "engine/reading_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/uncertainty_budget.h"

ReadingFault CheckReading(std::complex<double> z, double sigma, double seriesResistance) {
    const double magnitude = std::abs(z);
    if (!std::isfinite(magnitude)) {
        return ReadingFault::ReadsAsOpen;
    }
    const double rs = std::abs(seriesResistance);
    // Example: with R serial 10 ohm and sigma 5 ohm, a |Z| of 12 ohm lies within 3 sigma of zero
    // and reads as open. A finite |Z| at or below R serial never reaches ReadsAsOpen.
    if (magnitude > rs &&
        (magnitude <= READING_FAULT_SIGMAS * sigma || magnitude > READING_FAULT_MAX_RATIO * rs)) {
        return ReadingFault::ReadsAsOpen;
    }
    // A NaN scatter makes no resistance negative beyond it.
    if (z.real() < -(READING_FAULT_SIGMAS * sigma + READING_FAULT_PHASE_MARGIN * magnitude)) {
        return ReadingFault::NegativeResistance;
    }
    return ReadingFault::None;
}

bool OpenReadsAsShort(std::complex<double> openRatio, std::complex<double> shortRatio) {
    return std::abs(openRatio) >= 0.5 * std::abs(shortRatio);
}

FaultSummary SummarizeFaults(const std::vector<ReadingFault>& faults) {
    FaultSummary summary;
    // first starts at the row's length, meaning no fault yet; any fault other than
    // NegativeResistance counts as open.
    summary.first = faults.size();
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (faults[i] == ReadingFault::None) {
            continue;
        }
        if (summary.first == faults.size()) {
            summary.first = i;
        }
        (faults[i] == ReadingFault::NegativeResistance ? summary.negative : summary.open) += 1;
    }
    // Example: None, None, Open, Negative gives first 2 and two faults over the last two points,
    // so it is slip-shaped. A row that is faulty from point 0 is not.
    summary.slipShaped = summary.first > 0 && summary.first < faults.size() &&
                         summary.negative + summary.open == faults.size() - summary.first;
    return summary;
}

int SlippedSamples(const std::complex<double>* before, const std::complex<double>* after,
                   const double* frequencies, int tones, double sampleRate) {
    constexpr int kMaxSlip = 64;
    // A change in magnitude beyond this is the device's, not a shift in time.
    constexpr double kMagnitudeTolerance = 1e-3;
    // The phase left after the shift is undone, as a fraction of one sample's phase.
    constexpr double kPhaseTolerance = 0.1;
    if (tones < 1 || !(sampleRate > 0.0)) {
        return 0;
    }
    // The highest tone turns furthest per sample: it tells the count.
    int highest = 0;
    for (int k = 1; k < tones; ++k) {
        if (frequencies[k] > frequencies[highest]) {
            highest = k;
        }
    }
    const auto samplePhase = [sampleRate](double frequency) {
        return 2.0 * std::numbers::pi * frequency / sampleRate;
    };
    const auto turn = [&](int k) { return std::arg(after[k] / before[k]); };
    // A delay of d samples turns each ratio by -d times the tone's phase per sample, so this
    // recovers d. std::arg stays within ±pi, so a shift is seen only up to sampleRate / (2 f) of
    // the highest tone. Example: at 48 kHz a 12 kHz tone turns a quarter turn per sample, so -pi/2
    // gives 1.
    const double shift = -turn(highest) / samplePhase(frequencies[highest]);
    if (!std::isfinite(shift) || std::abs(shift) > kMaxSlip + 0.5) {
        return 0;
    }
    const int samples = static_cast<int>(std::lround(shift));
    if (samples == 0) {
        return 0;
    }
    // Every tone must agree: the magnitude within 1e-3 of unchanged, and the phase, with the shift
    // undone and wrapped by remainder, within a tenth of a sample. The negated comparisons reject
    // NaN.
    for (int k = 0; k < tones; ++k) {
        const double magnitude = std::abs(after[k] / before[k]);
        if (!(std::abs(magnitude - 1.0) <= kMagnitudeTolerance)) {
            return 0;
        }
        const double perSample = samplePhase(frequencies[k]);
        const double left = std::remainder(turn(k) + samples * perSample, 2.0 * std::numbers::pi);
        if (!(std::abs(left) <= kPhaseTolerance * perSample)) {
            return 0;
        }
    }
    return samples;
}

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

}  // namespace

LoadStandardSeen CheckLoadStandard(std::complex<double> z, double frequency, double enteredOhms,
                                   double seriesResistance) {
    LoadStandardSeen seen{LoadStandardVerdict::Plausible, frequency, z, enteredOhms};
    // The min keeps asin inside its domain. With R serial 0 the limits are 5 degrees and 20
    // percent: 100 + 10j against 100 ohm (5.7 degrees) is NotResistive, and 130 ohm is OffValue.
    const double loading = seriesResistance / kAssumedInputOhm;
    const double phaseLimit =
        kLoadPhaseLimitDegrees + std::asin(std::min(1.0, loading)) * kDegreesPerRadian;
    const double magnitudeLimit = kLoadMagnitudeLimit + loading;
    const double magnitude = std::abs(z);
    if (std::isfinite(magnitude) && !(std::fabs(std::arg(z)) * kDegreesPerRadian <= phaseLimit)) {
        seen.verdict = LoadStandardVerdict::NotResistive;
    } else if (!std::isfinite(magnitude) ||
               !(std::fabs(magnitude / enteredOhms - 1.0) <= magnitudeLimit)) {
        // An entered value of 0 makes the ratio infinite or NaN, which the negated test turns into
        // OffValue.
        seen.verdict = LoadStandardVerdict::OffValue;
    }
    return seen;
}

std::string DescribeLoadStandard(const LoadStandardSeen& seen) {
    if (seen.verdict == LoadStandardVerdict::Plausible) {
        return {};
    }
    // snprintf truncates at 255 bytes; a non-finite |Z| gets the open-leads wording.
    char text[256];
    const double magnitude = std::abs(seen.z);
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
