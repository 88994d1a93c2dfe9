#include "engine/sweep_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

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

// One step's fit, before its noise is compared with the other steps'.
struct StepFit {
    std::complex<double> drive, sense;                // phasors of the window
    std::complex<double> halfDrive[2], halfSense[2];  // and of its halves
    double factor = 0.0;                              // phasor variance per noise variance
    double halfFactor[2] = {0.0, 0.0};
    double driveNoise = 0.0, senseNoise = 0.0;              // variance per sample, from the parts
    double driveHalvesNoise = 0.0, senseHalvesNoise = 0.0;  // the same from the halves
};

// Parts that agree within this fraction of the tone's amplitude agree to the arithmetic's
// rounding: the recording repeats with them (a noiseless card, the window's parts holding whole
// periods of the samples), and their spread says nothing about the noise.
constexpr double kRepeatingParts = 1e-12;

// The median of `values` (the upper one of an even count); 0 when empty.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Whether a step's parts agree to the rounding, its `noise` (per sample) against its tone.
bool PartsRepeat(double noise, std::complex<double> phasor) {
    return noise <= kRepeatingParts * kRepeatingParts * std::norm(phasor);
}

// The median of a channel's noise over the steps whose parts do not repeat; 0 when all do.
double MedianOfSpread(const std::vector<StepFit>& fits, double StepFit::*noise,
                      std::complex<double> StepFit::*phasor) {
    std::vector<double> values;
    values.reserve(fits.size());
    for (const StepFit& f : fits) {
        if (!PartsRepeat(f.*noise, f.*phasor)) {
            values.push_back(f.*noise);
        }
    }
    return Median(std::move(values));
}

// Below this difference between the clocks the windows stay where the plan puts them: at
// 20 kHz it turns a 20 ms window's phase by about 0.01 radian.
constexpr double kLeastClockError = 5e-6;
// Estimates of the clock ratio from steps whose halves turn by more than this are discarded.
constexpr double kMostHalfTurn = 1.0;

double MedianOf(const std::vector<StepFit>& fits, double StepFit::*member) {
    std::vector<double> values;
    values.reserve(fits.size());
    for (const StepFit& f : fits) {
        values.push_back(f.*member);
    }
    return Median(std::move(values));
}

// The noise per sample each step is credited with on one channel: its parts' spread, or the
// other steps' where its parts repeat; never less than the floor its halves set over the sweep.
std::vector<double> CreditedNoise(const std::vector<StepFit>& fits, double StepFit::*noise,
                                  double StepFit::*halvesNoise,
                                  std::complex<double> StepFit::*phasor) {
    // |difference|^2 of two complex Gaussians is exponential: its median is ln 2 x its mean.
    const double floor = MedianOf(fits, halvesNoise) / std::numbers::ln2;
    const double spread = MedianOfSpread(fits, noise, phasor);
    std::vector<double> credited;
    credited.reserve(fits.size());
    for (const StepFit& f : fits) {
        credited.push_back(std::max(PartsRepeat(f.*noise, f.*phasor) ? spread : f.*noise, floor));
    }
    return credited;
}

// The clock ratio (recorded frames per played frame) from the drive's halves: a tone recorded at
// f / q, fitted at f / q', turns the second half's phasor by pi (f / q - f / q') T against the
// first (T the window's length). First from the steps of the sweep's first fifth, where a wrong
// ratio moves the windows least, then twice from all steps, each weighted by the precision of
// its turn. 1 when the clocks agree within kLeastClockError.
template <typename FitStep>
double EstimateClock(const SweepLayout& layout, bool reverse, const FitStep& fitStep,
                     const PhasorFit& fit, const ChannelFit& left, const ChannelFit& right) {
    double ratio = 1.0;
    const double firstFifth = 0.2 * static_cast<double>(layout.analysedFrames);
    for (int pass = 0; pass < 3; ++pass) {
        double sumWeight = 0.0, sumRatio = 0.0;
        for (std::size_t k = 0; k < layout.steps.size(); ++k) {
            const SweepStep& step = layout.steps[k];
            if ((pass == 0 && static_cast<double>(step.windowStart) > firstFifth) ||
                !fitStep(k, ratio == 1.0 ? 1.0 + 1e-12 : ratio)) {
                continue;
            }
            const ChannelFit& drive = reverse ? right : left;
            const std::complex<double> a = drive.segmentPhasors[0];
            const std::complex<double> b = drive.segmentPhasors[1];
            const double turn = std::arg(b / a);
            if (!std::isfinite(turn) || std::abs(turn) > kMostHalfTurn) {
                continue;
            }
            const double seconds = static_cast<double>(fit.Frames()) / layout.sampleRate;
            const double fitted = step.frequency / (ratio == 1.0 ? 1.0 + 1e-12 : ratio);
            const double recorded = fitted + turn / (std::numbers::pi * seconds);
            const double weight = std::norm(step.frequency * seconds * std::abs(a)) *
                                  static_cast<double>(fit.Frames());
            sumWeight += weight;
            sumRatio += weight * step.frequency / recorded;
        }
        if (!(sumWeight > 0.0)) {
            return 1.0;
        }
        ratio = sumRatio / sumWeight;
    }
    return std::abs(ratio - 1.0) < kLeastClockError ? 1.0 : ratio;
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

    // One step's fit with the recording's clock at `ratio` recorded frames per played frame:
    // the window where the stimulus put it, the tone at the frequency it was recorded at. A
    // ratio of exactly 1 reads the window as planned.
    PhasorFit fit;
    ChannelFit left, right;
    const auto fitStep = [&](std::size_t k, double ratio) {
        const SweepStep& step = layout.steps[k];
        const bool planned = ratio == 1.0;
        const std::array<double, 1> tone = {planned ? step.frequency : step.frequency / ratio};
        const std::int64_t length =
            planned ? step.windowFrames
                    : std::llround(static_cast<double>(step.windowFrames) * ratio);
        const std::int64_t first =
            planned ? static_cast<std::int64_t>(start) + step.windowStart
                    : std::llround(static_cast<double>(start) +
                                   static_cast<double>(step.windowStart) * ratio);
        if (first < 0 || static_cast<std::size_t>(first + length) > frameCount ||
            fit.Configure(layout.sampleRate, tone, static_cast<int>(length), 2) !=
                PhasorFitSetupResult::Ok) {
            return false;
        }
        left = fit.MakeChannelFit();
        right = fit.MakeChannelFit();
        fit.FitStereo(frames + 2 * static_cast<std::size_t>(first), left, right);
        return true;
    };
    const double clock = EstimateClock(layout, options.reverse, fitStep, fit, left, right);
    out.clockRatio = clock;

    // First every step's fit, then the ratios. Each channel's noise comes from the spread of
    // a step's parts, which a short window holds few of or none; so no step is credited with
    // less than the noise the whole sweep shows: the median over the steps of what the
    // difference of a window's halves says (a few steps still ringing do not move it).
    std::vector<StepFit> fits;
    fits.reserve(layout.steps.size());
    for (std::size_t k = 0; k < layout.steps.size(); ++k) {
        if (!fitStep(k, clock)) {
            if (clock == 1.0) {
                return fail(SweepAnalysisResult::BadPlan, SweepChannel::Drive);
            }
            return fail(SweepAnalysisResult::RecordingTooShort, SweepChannel::Drive);
        }
        const ChannelFit& drive = options.reverse ? right : left;
        const ChannelFit& sense = options.reverse ? left : right;
        // The window holds whole periods, so DC and the tone are orthogonal and what they
        // leave is the mean square less theirs.
        const double driveSquare = std::norm(drive.phasors[0]) / 2.0;
        const double residual = drive.sumSquares / static_cast<double>(fit.Frames()) -
                                drive.dc * drive.dc - driveSquare;
        if (!(residual <= kWrongResidual * kWrongResidual * driveSquare)) {
            out.wrongStep = static_cast<int>(k);
            return fail(SweepAnalysisResult::WrongStimulus, SweepChannel::Drive);
        }
        StepFit f;
        f.drive = drive.phasors[0];
        f.sense = sense.phasors[0];
        for (std::size_t h = 0; h < 2; ++h) {
            f.halfDrive[h] = drive.segmentPhasors[h];
            f.halfSense[h] = sense.segmentPhasors[h];
            f.halfFactor[h] = fit.SegmentPhasorVariance(static_cast<int>(h), 0);
        }
        f.factor = fit.PhasorVariance(0);
        f.driveNoise = fit.NoiseVariance(drive, 0);
        f.senseNoise = fit.NoiseVariance(sense, 0);
        const double halves = f.halfFactor[0] + f.halfFactor[1];
        f.driveHalvesNoise = std::norm(f.halfDrive[1] - f.halfDrive[0]) / halves;
        f.senseHalvesNoise = std::norm(f.halfSense[1] - f.halfSense[0]) / halves;
        fits.push_back(f);
    }
    const std::vector<double> driveNoises =
        CreditedNoise(fits, &StepFit::driveNoise, &StepFit::driveHalvesNoise, &StepFit::drive);
    const std::vector<double> senseNoises =
        CreditedNoise(fits, &StepFit::senseNoise, &StepFit::senseHalvesNoise, &StepFit::sense);

    out.steps.reserve(fits.size());
    for (std::size_t k = 0; k < fits.size(); ++k) {
        const StepFit& f = fits[k];
        const double driveNoise = driveNoises[k];
        const double senseNoise = senseNoises[k];
        StepRatio r;
        r.frequency = layout.steps[k].frequency;
        r.drive = f.drive;
        r.sense = f.sense;
        r.ratio = Ratio(f.sense, senseNoise * f.factor, f.drive, driveNoise * f.factor);
        // The halves: a transient still dying away makes them differ beyond their noise.
        ComplexEstimate half[2];
        for (std::size_t h = 0; h < 2; ++h) {
            half[h] = Ratio(f.halfSense[h], senseNoise * f.halfFactor[h], f.halfDrive[h],
                            driveNoise * f.halfFactor[h]);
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
