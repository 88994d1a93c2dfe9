/*
 * Checks a sweep plan's ranges and lays out its log-spaced frequencies; SweepFrequencies validates
 * first and returns nothing for a refused plan.
 */
#include "engine/sweep_plan.h"

#include <algorithm>
#include <cmath>

namespace {

bool Positive(double v) {
    return std::isfinite(v) && v > 0.0;
}

// A timing part within reason: positive and at most 10 s / 1000 periods.
bool SaneTiming(double periods, double seconds) {
    return Positive(periods) && periods <= 1000.0 && Positive(seconds) && seconds <= 10.0;
}

}  // namespace

SweepPlanResult ValidateSweepPlan(const SweepPlan& plan) {
    // The rate is checked first because the frequency range below depends on it; the negated test
    // also refuses NaN.
    if (!(plan.sampleRate >= 8000.0 && plan.sampleRate <= 192000.0)) {
        return SweepPlanResult::BadSampleRate;
    }
    // Non-finite ends are refused before the ordering test, which a NaN would otherwise pass.
    if (!std::isfinite(plan.from) || !std::isfinite(plan.to)) {
        return SweepPlanResult::FrequencyOutOfRange;
    }
    if (plan.from >= plan.to) {
        return SweepPlanResult::FromNotBelowTo;
    }
    if (plan.from < SWEEP_MIN_FREQUENCY || plan.to > SWEEP_MAX_FRACTION_OF_RATE * plan.sampleRate) {
        return SweepPlanResult::FrequencyOutOfRange;
    }
    if (plan.perOctave < 1 || plan.perOctave > SWEEP_MAX_PER_OCTAVE) {
        return SweepPlanResult::BadPointsPerOctave;
    }
    // Negated so that NaN is refused.
    if (!(plan.levelDb <= 0.0 && plan.levelDb >= SWEEP_MIN_LEVEL_DB)) {
        return SweepPlanResult::BadLevel;
    }
    const SweepTiming& t = plan.timing;
    if (!SaneTiming(t.settlePeriods, t.settleSeconds) ||
        !SaneTiming(t.windowPeriods, t.windowSeconds)) {
        return SweepPlanResult::BadTiming;
    }
    return SweepPlanResult::Ok;
}

std::vector<double> SweepFrequencies(const SweepPlan& plan) {
    std::vector<double> frequencies;
    if (ValidateSweepPlan(plan) != SweepPlanResult::Ok) {
        return frequencies;
    }
    const double octaves = std::log2(plan.to / plan.from);
    // The tolerance keeps an exact number of octaves (20 Hz .. 40 Hz at 12) at 12 intervals.
    const int intervals = std::max(1, static_cast<int>(std::ceil(octaves * plan.perOctave - 1e-9)));
    frequencies.reserve(static_cast<std::size_t>(intervals) + 1);
    for (int k = 0; k < intervals; ++k) {
        // k = 0 yields `from` exactly, since exp2(0) is 1.
        frequencies.push_back(plan.from * std::exp2(octaves * k / intervals));
    }
    // `to` is appended as given rather than computed, so the top end carries no rounding from
    // exp2.
    frequencies.push_back(plan.to);
    return frequencies;
}

const char* SweepPlanResultText(SweepPlanResult result) {
    switch (result) {
        case SweepPlanResult::Ok:
            return "plan is valid";
        case SweepPlanResult::BadSampleRate:
            return "sample rate must be 8000 to 192000 Hz";
        case SweepPlanResult::FromNotBelowTo:
            return "start frequency must be below the end frequency";
        case SweepPlanResult::FrequencyOutOfRange:
            return "frequencies must lie from 10 Hz to 0.45 x the sample rate";
        case SweepPlanResult::BadPointsPerOctave:
            return "points per octave must be 1 to 96";
        case SweepPlanResult::BadLevel:
            return "level must be -60 to 0 dBFS";
        case SweepPlanResult::BadTiming:
            return "step timing must be positive";
    }
    // Reached only for a value outside the enumerators, such as a cast integer.
    return "unknown plan problem";
}
