#include "engine/sweep_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/phasor_fit.h"
#include "engine/sweep_marker.h"
#include "engine/sweep_stimulus.h"

namespace {

// A channel whose largest sample stays below one 16-bit step recorded nothing.
constexpr double kSilentPeak = 1.0 / 32768.0;
// A step whose drive leaves more than this fraction of its RMS unexplained holds another
// signal than the plan's sine.
constexpr double kWrongResidual = 0.3;
// Halves that differ by more than this many standard deviations (and by more than this
// fraction of the ratio) mark a step as settling.
constexpr double kSettlingSigmas = 5.0;
constexpr double kSettlingFraction = 1e-4;

double Peak(const double* frames, std::size_t first, std::size_t end, int channel) {
    double peak = 0.0;
    for (std::size_t n = first; n < end; ++n) {
        peak = std::max(peak, std::abs(frames[2 * n + static_cast<std::size_t>(channel)]));
    }
    return peak;
}

// The ratio of two fitted phasors and its scatter: first order in each phasor's error.
ComplexEstimate Ratio(std::complex<double> sense, double senseVariance, std::complex<double> drive,
                      double driveVariance) {
    const std::complex<double> r = sense / drive;
    const double variance = (senseVariance + std::norm(r) * driveVariance) / std::norm(drive);
    return {r, std::sqrt(variance)};
}

}  // namespace

SweepRatios AnalyseSweepRecording(const SweepPlan& plan, const double* frames,
                                  std::size_t frameCount, const SweepAnalysisOptions& options) {
    SweepRatios out;
    const SweepLayout layout = LayoutSweep(plan);
    if (layout.steps.empty()) {
        return out;
    }
    const int driveInput = options.reverse ? 1 : 0;
    const int senseInput = 1 - driveInput;
    auto fail = [&](SweepAnalysisResult result, SweepChannel channel) {
        out.result = result;
        out.channel = channel;
        out.input = channel == SweepChannel::Drive ? driveInput : senseInput;
        return out;
    };
    if (frameCount == 0 || Peak(frames, 0, frameCount, driveInput) < kSilentPeak) {
        return fail(SweepAnalysisResult::SilentChannel, SweepChannel::Drive);
    }
    const MarkerMatch match = FindSweepMarker(frames, frameCount, 2, driveInput,
                                              SweepMarker(layout.sampleRate, layout.amplitude));
    out.markerScore = match.score;
    if (!match.found) {
        return fail(SweepAnalysisResult::StimulusNotFound, SweepChannel::Drive);
    }
    out.startFrame = match.frame;
    const auto start = static_cast<std::size_t>(match.frame);
    const auto end = start + static_cast<std::size_t>(layout.analysedFrames);
    if (end > frameCount) {
        return fail(SweepAnalysisResult::RecordingTooShort, SweepChannel::Drive);
    }
    for (const SweepChannel channel : {SweepChannel::Drive, SweepChannel::Sense}) {
        const int input = channel == SweepChannel::Drive ? driveInput : senseInput;
        const double peak = Peak(frames, start, end, input);
        if (peak >= options.clipLevel) {
            return fail(SweepAnalysisResult::Clipped, channel);
        }
        if (channel == SweepChannel::Sense && !options.senseMayBeSilent && peak < kSilentPeak) {
            return fail(SweepAnalysisResult::SilentChannel, channel);
        }
    }

    PhasorFit fit;
    ChannelFit drive, sense;
    out.steps.reserve(layout.steps.size());
    for (std::size_t k = 0; k < layout.steps.size(); ++k) {
        const SweepStep& step = layout.steps[k];
        const std::array<double, 1> tone = {step.frequency};
        if (fit.Configure(layout.sampleRate, tone, static_cast<int>(step.windowFrames), 2) !=
            PhasorFitSetupResult::Ok) {
            out.steps.clear();
            return fail(SweepAnalysisResult::BadPlan, SweepChannel::Drive);
        }
        drive = fit.MakeChannelFit();
        sense = fit.MakeChannelFit();
        const std::size_t first = 2 * (start + static_cast<std::size_t>(step.windowStart));
        fit.Fit(frames, first + static_cast<std::size_t>(driveInput), 2, drive);
        fit.Fit(frames, first + static_cast<std::size_t>(senseInput), 2, sense);
        const double driveRms = std::abs(drive.phasors[0]) / std::sqrt(2.0);
        if (!(std::sqrt(drive.residualVariance) <= kWrongResidual * driveRms)) {
            out.steps.clear();
            out.wrongStep = static_cast<int>(k);
            return fail(SweepAnalysisResult::WrongStimulus, SweepChannel::Drive);
        }
        StepRatio r;
        r.frequency = step.frequency;
        r.drive = drive.phasors[0];
        r.sense = sense.phasors[0];
        r.ratio = Ratio(r.sense, sense.residualVariance * fit.PhasorVariance(0), r.drive,
                        drive.residualVariance * fit.PhasorVariance(0));
        // The halves: a transient still dying away makes them differ beyond their noise.
        ComplexEstimate half[2];
        for (int h = 0; h < 2; ++h) {
            const auto at = static_cast<std::size_t>(h);
            half[h] = Ratio(sense.segmentPhasors[at],
                            sense.segmentResidualVariance[at] * fit.SegmentPhasorVariance(h, 0),
                            drive.segmentPhasors[at],
                            drive.segmentResidualVariance[at] * fit.SegmentPhasorVariance(h, 0));
        }
        const double drift = std::abs(half[1].value - half[0].value);
        const double driftSigma = std::hypot(half[0].sigma, half[1].sigma);
        r.settling = drift > kSettlingSigmas * driftSigma &&
                     drift > kSettlingFraction * std::abs(r.ratio.value);
        r.ratio.sigma = std::max(r.ratio.sigma, 0.5 * drift);
        out.steps.push_back(r);
    }
    out.result = SweepAnalysisResult::Ok;
    return out;
}

std::string DescribeSweepAnalysis(const SweepRatios& ratios) {
    const std::string channel =
        std::string(ratios.channel == SweepChannel::Drive ? "the drive channel"
                                                          : "the sense channel") +
        (ratios.input == 0 ? " (left input)" : " (right input)");
    switch (ratios.result) {
        case SweepAnalysisResult::Ok:
            return "sweep analysed";
        case SweepAnalysisResult::BadPlan:
            return "the sweep plan is not valid";
        case SweepAnalysisResult::SilentChannel:
            return channel + " is silent";
        case SweepAnalysisResult::StimulusNotFound:
            return "the recording does not hold the sweep's stimulus (no start marker on " +
                   channel + ")";
        case SweepAnalysisResult::RecordingTooShort:
            return "the recording ends before the sweep does";
        case SweepAnalysisResult::Clipped:
            return channel + " is clipped";
        case SweepAnalysisResult::WrongStimulus:
            return "the recording holds a different sweep (another plan or sample rate): step " +
                   std::to_string(ratios.wrongStep + 1) + " does not match";
    }
    return "unknown sweep problem";
}
