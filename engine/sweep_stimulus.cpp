/*
 * Lays out and synthesises the stepped-sine stimulus. LayoutSweep rounds each nominal frequency to
 * an even number of periods in whole frames and derives the played frequency from that. It chains
 * the steps at fractional frame positions, each ending on a peak whose sign sets the next step's
 * start phase. GenerateSweepStimulus evaluates that layout frame by frame after the marker. The
 * 16-bit form and SweepStimulusSeconds reuse the same layout, so their lengths agree.
 */
#include "engine/sweep_stimulus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/sweep_marker.h"

namespace {

constexpr double kGapSeconds = 0.050;   // silence between marker and first step
constexpr double kFadeSeconds = 0.010;  // fade-in of the first step and fade-out after the last

std::int64_t Frames(double seconds, double rate) {
    // The 1e-9 keeps a product that rounding lifts just above a whole number from gaining a frame.
    return static_cast<std::int64_t>(std::ceil(seconds * rate - 1e-9));
}

// The frequency of `periods` periods in `frames` frames, nudged up by rounding errors so that
// frequency x frames / rate (and half of it) is not below `periods` in double arithmetic.
double WholePeriods(int periods, std::int64_t frames, double rate) {
    const double seconds = static_cast<double>(frames) / rate;
    double f = periods / seconds;
    // At most four steps of one unit in the last place.
    for (int i = 0; i < 4 && (f * seconds < periods || f * (seconds / 2.0) < periods / 2.0); ++i) {
        f = std::nextafter(f, INFINITY);
    }
    return f;
}

}  // namespace

SweepLayout LayoutSweep(const SweepPlan& plan) {
    SweepLayout layout;
    const std::vector<double> nominal = SweepFrequencies(plan);
    if (nominal.empty()) {
        return layout;
    }
    const double rate = plan.sampleRate;
    const SweepTiming& timing = plan.timing;
    layout.sampleRate = rate;
    layout.amplitude = std::pow(10.0, plan.levelDb / 20.0);
    layout.markerFrames = std::lround(SWEEP_MARKER_SECONDS * rate);
    double next = static_cast<double>(layout.markerFrames + Frames(kGapSeconds, rate));
    double phase = std::numbers::pi / 2.0;
    layout.steps.reserve(nominal.size());
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        const double f = nominal[i];
        SweepStep step;
        step.nominalFrequency = f;
        const double periods = std::max(timing.windowPeriods, timing.windowSeconds * f);
        // Rounded up to an even count: 11 periods become 12.
        step.windowPeriods = 2 * static_cast<int>(std::ceil(periods / 2.0 - 1e-9));
        // Rounded to the nearest whole number of frames, except that the ends stay within
        // the plan's range.
        const double exact = step.windowPeriods * rate / f;
        double frames = std::nearbyint(exact);
        if (i == 0) {
            // Fewer frames make a slightly higher frequency and more frames a lower one. For
            // example, 10 periods of 7 Hz at 48000 Hz are 68571.43 frames, floored to 68571 and
            // played at about 7.00004 Hz.
            frames = std::floor(exact);
        } else if (i + 1 == nominal.size()) {
            frames = std::ceil(exact);
        }
        step.windowFrames = static_cast<std::int64_t>(frames);
        step.frequency = WholePeriods(step.windowPeriods, step.windowFrames, rate);
        double settle = std::max(timing.settlePeriods / step.frequency, timing.settleSeconds);
        if (i == 0) {
            settle = std::max(settle, 2.0 * kFadeSeconds);  // the fade-in lies within it
        }
        step.start = next;
        step.startPhase = phase;
        // The window starts on the first whole frame at or after the end of the settling time.
        step.windowStart = static_cast<std::int64_t>(std::ceil(next + settle * rate));
        const auto windowEnd = static_cast<double>(step.windowStart + step.windowFrames);
        // The step ends on the first peak after its window.
        const double halfPeriods = std::ceil((windowEnd - next) * 2.0 * step.frequency / rate);
        next += halfPeriods * rate / (2.0 * step.frequency);
        // An odd count of half periods ends on the opposite peak, so the next step starts at 3
        // pi/2 instead of pi/2, or the reverse.
        if (std::fmod(halfPeriods, 2.0) != 0.0) {
            phase = std::numbers::pi * 2.0 - phase;
        }
        // Overwritten each step, so it ends as the last window's end.
        layout.analysedFrames = step.windowStart + step.windowFrames;
        layout.steps.push_back(step);
    }
    layout.totalFrames = static_cast<std::int64_t>(std::ceil(next)) + Frames(kFadeSeconds, rate);
    return layout;
}

std::vector<double> GenerateSweepStimulus(const SweepPlan& plan) {
    const SweepLayout layout = LayoutSweep(plan);
    std::vector<double> samples;
    if (layout.steps.empty()) {
        return samples;
    }
    const double rate = layout.sampleRate;
    const double a = layout.amplitude;
    samples.assign(static_cast<std::size_t>(layout.totalFrames), 0.0);
    const std::vector<double> marker = SweepMarker(rate, a);
    std::copy(marker.begin(), marker.end(), samples.begin());

    const double fade = kFadeSeconds * rate;
    const double firstStep = layout.steps.front().start;
    const double fadeOutEnd = static_cast<double>(layout.totalFrames);
    std::size_t k = 0;
    // Sampling begins at the first whole frame at or after the first step's start; the gap before
    // it stays zero.
    for (auto n = static_cast<std::int64_t>(std::ceil(firstStep)); n < layout.totalFrames; ++n) {
        const auto at = static_cast<double>(n);
        while (k + 1 < layout.steps.size() && at >= layout.steps[k + 1].start) {
            ++k;
        }
        const SweepStep& step = layout.steps[k];
        double envelope = 1.0;
        // A raised-cosine fade over kFadeSeconds (480 frames at 48000 Hz), from 0 at the first
        // step's start; the fade-out mirrors it, reaching 0 at the last frame.
        if (at - firstStep < fade) {
            envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * (at - firstStep) / fade);
        } else if (fadeOutEnd - 1.0 - at < fade) {
            envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * (fadeOutEnd - 1.0 - at) / fade);
        }
        const double theta =
            step.startPhase + 2.0 * std::numbers::pi * step.frequency * (at - step.start) / rate;
        samples[static_cast<std::size_t>(n)] = a * envelope * std::sin(theta);
    }
    return samples;
}

std::vector<std::int16_t> GenerateSweepStimulus16(const SweepPlan& plan) {
    const std::vector<double> samples = GenerateSweepStimulus(plan);
    std::vector<std::int16_t> values(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Scaled by 32767, so amplitude 1 maps to 32767 and -1 to -32767.
        values[i] = static_cast<std::int16_t>(std::lround(samples[i] * 32767.0));
    }
    return values;
}

double SweepStimulusSeconds(const SweepPlan& plan) {
    const SweepLayout layout = LayoutSweep(plan);
    return layout.steps.empty() ? 0.0 : static_cast<double>(layout.totalFrames) / layout.sampleRate;
}
