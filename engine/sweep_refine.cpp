/*
 * Builds a finer sweep plan around a resonance found on a coarse plan, and carries a standard's
 * step ratios over to another sweep's frequencies. RefiningPlan narrows a span around the
 * resonance until its stimulus, laid out in full by SweepStimulusSeconds, plays no longer than the
 * coarse one. InterpolateStandard interpolates between neighbouring standard steps in log
 * frequency.
 */
#include "engine/sweep_refine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/sweep_stimulus.h"

bool RefiningPlan(const SweepPlan& coarse, double resonance, SweepPlan& refined) {
    if (ValidateSweepPlan(coarse) != SweepPlanResult::Ok || !std::isfinite(resonance) ||
        resonance < coarse.from || resonance > coarse.to) {
        return false;
    }
    // The copy keeps the coarse plan's rate, level and step timing; only the spacing and the range
    // change below.
    refined = coarse;
    refined.perOctave = std::max(coarse.perOctave, SWEEP_REFINE_PER_OCTAVE);
    const double longest = SweepStimulusSeconds(coarse);
    // Low down, where steps last many periods, the span narrows until the refining sweep is no
    // longer than the coarse one.
    for (double half = SWEEP_REFINE_HALF_SPAN_OCTAVES; half > 0.0;
         half -= 1.0 / (2.0 * refined.perOctave)) {
        // Each pass narrows by half a step, 1/104 octave at 52 per octave; at 1000 Hz the first
        // pass spans about 841 to 1189 Hz, and clamping to the coarse range can make the span
        // lopsided.
        refined.from = std::max(coarse.from, resonance * std::exp2(-half));
        refined.to = std::min(coarse.to, resonance * std::exp2(half));
        if (refined.from < refined.to && ValidateSweepPlan(refined) == SweepPlanResult::Ok &&
            SweepStimulusSeconds(refined) <= longest) {
            return true;
        }
    }
    return false;
}

std::vector<StepRatio> InterpolateStandard(const std::vector<StepRatio>& standard,
                                           const std::vector<StepRatio>& device) {
    std::vector<StepRatio> out;
    if (standard.empty()) {
        return out;
    }
    out.reserve(device.size());
    for (const StepRatio& d : device) {
        StepRatio s;
        // lower_bound needs `standard` sorted by ascending frequency. It finds the first step at
        // or above the device frequency, so an exact match beyond the first step gives t = 1 and
        // that step's values.
        const auto above =
            std::lower_bound(standard.begin(), standard.end(), d.frequency,
                             [](const StepRatio& step, double f) { return step.frequency < f; });
        if (above == standard.begin()) {
            s = standard.front();
        } else if (above == standard.end()) {
            s = standard.back();
        } else {
            const StepRatio& lo = *(above - 1);
            const StepRatio& hi = *above;
            // For example, t = 0.5 for 141.4 Hz between 100 and 200 Hz.
            const double t =
                std::log(d.frequency / lo.frequency) / std::log(hi.frequency / lo.frequency);
            s.drive = lo.drive + t * (hi.drive - lo.drive);
            s.sense = lo.sense + t * (hi.sense - lo.sense);
            s.ratio.value = lo.ratio.value + t * (hi.ratio.value - lo.ratio.value);
            s.ratio.sigma = lo.ratio.sigma + t * (hi.ratio.sigma - lo.ratio.sigma);
            s.settling = lo.settling || hi.settling;
        }
        s.frequency = d.frequency;
        out.push_back(s);
    }
    return out;
}
