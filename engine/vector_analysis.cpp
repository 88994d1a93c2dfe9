#include "engine/vector_analysis.h"
#include "engine/drift_floor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "engine/impedance_correction.h"
#include "engine/measure_mode.h"
#include "engine/phasor_fit.h"
#include "engine/ratio_average.h"

// Each block: both channels fitted (phasor_fit), the ratio sense / drive at each tone with its
// scatter, a check for transients, the step the block serves (open, short, load) learnt into a
// weighted average, and the impedance through the correction (impedance_correction).
//
// Scatter of a ratio H = S / D: E|dH|^2 = (E|dS|^2 + |H|^2 E|dD|^2) / |D|^2, each phasor's
// variance from the noise the fit measures near the tone (the spread of each segment's parts,
// robust to a change within the block). The segments' ratios give a second figure, their
// spread; the block's sigma is the larger of the two, so anything that moves the ratio within
// the block widens it.
//
// Transients: a segment whose ratio lies further from the block's than the noise allows
// (TRANSIENT_SIGMAS sigmas, plus a small floor for drift) marks the block; so does a block
// whose ratio lies as far from the previous block's, unless that one was itself a transient.
// Such a block is settling, and a calibration step starts its average anew after it: what came
// before belongs to other leads.

namespace {

constexpr double INT16_FULL_SCALE = 32768.0;
constexpr int MAX_SEGMENTS = 8;
constexpr double TRANSIENT_SIGMAS = SAME_LEADS_SIGMAS;
// A tone on the drive input below this (full scale = 1, -100 dB) is no signal.
constexpr double SILENT_DRIVE = 1e-5;
// Smallest sigma a ratio carries, so noise-free input still gets finite weights.
constexpr double MIN_RATIO_SIGMA = 1e-12;

enum class Step { None, Open, Short, Load };

// A calibration step at both tones.
struct StepRecord {
    RatioAverage average[VECTOR_TONES];
    bool learnt = false;    // some block taught it since the last reset
    bool restored = false;  // kept from an earlier run; no block has taught it since

    void Restart() {
        for (RatioAverage& a : average) {
            a.Reset();
        }
        restored = false;
    }
    void Forget() {
        Restart();
        learnt = false;
    }
    CalibrationState State() const {
        if (!learnt) {
            return CalibrationState::NotLearnt;
        }
        if (restored) {
            return CalibrationState::Settled;
        }
        for (const RatioAverage& a : average) {
            if (!a.Settled()) {
                return CalibrationState::Settling;
            }
        }
        return CalibrationState::Settled;
    }
};

// One tone's ratio in one block.
struct ToneRatio {
    std::complex<double> ratio;
    double sigma;
    bool transient;
};

}  // namespace

struct VectorAnalysis::Impl {
    VectorSetup setup;
    bool configured = false;
    PhasorFit fit;
    ChannelFit driveFit, senseFit;

    ImpedanceCorrection correction[VECTOR_TONES];
    StepRecord open, shortCircuit, load;
    VectorCalibration kept;  // what every reset starts from
    KeptState keptState = KeptState::None;
    Step lastStep = Step::None;
    double loadRunOhms = 0.0;  // the resistor the current load average is of

    // The previous block's ratios, when it was readable and no transient.
    bool previousUsable = false;
    std::complex<double> previousRatio[VECTOR_TONES];
    double previousSigma[VECTOR_TONES] = {0.0, 0.0};

    // Requests from other threads.
    std::atomic<double> armedLoadOhms{0.0};  // 0: no load step
    std::atomic<std::uint32_t> loadBegun{0};
    std::atomic<std::uint32_t> loadForgotten{0};
    std::uint32_t seenBegun = 0;
    std::uint32_t seenForgotten = 0;

    void Reset();
    void Restore();
    VectorCalibration Steps() const;
    bool ReadsAsKept(Step step, const ToneRatio* ratios) const;
    void DropKept();
    StepRecord& Record(Step step);
    void ApplyStep(Step step);
    Step TakeLoadRequests(std::int32_t mode);
    ToneRatio RatioAt(int tone, double driveScale) const;
    void RefuseImplausibleLoad(VectorReading& r);
    template <typename Sample>
    VectorReading Analyse(const Sample* block, int frames, std::int32_t mode, int reverse,
                          double scale, double clipHigh, double clipLow);
};

void VectorAnalysis::Impl::Reset() {
    for (int k = 0; k < VECTOR_TONES; ++k) {
        correction[k] = ImpedanceCorrection(setup.seriesResistance);
    }
    open.Forget();
    shortCircuit.Forget();
    load.Forget();
    lastStep = Step::None;
    loadRunOhms = armedLoadOhms.load(std::memory_order_acquire);
    previousUsable = false;
    Restore();
}

// The kept calibration becomes the corrections in force.
void VectorAnalysis::Impl::Restore() {
    for (int k = 0; k < VECTOR_TONES; ++k) {
        if (kept.hasOpen) {
            correction[k].SetOpen(kept.open[k]);
        }
        if (kept.hasShort) {
            correction[k].SetShort(kept.shortCircuit[k]);
        }
        if (kept.hasLoad) {
            correction[k].SetLoad(kept.load[k], kept.loadOhms);
        }
    }
    open.learnt = open.restored = kept.hasOpen;
    shortCircuit.learnt = shortCircuit.restored = kept.hasShort;
    load.learnt = load.restored = kept.hasLoad;
    keptState =
        kept.hasOpen || kept.hasShort || kept.hasLoad ? KeptState::Unconfirmed : KeptState::None;
}

// The settled steps in force, and a load only while it is in use.
VectorCalibration VectorAnalysis::Impl::Steps() const {
    VectorCalibration c;
    c.hasOpen = open.State() == CalibrationState::Settled;
    c.hasShort = shortCircuit.State() == CalibrationState::Settled;
    c.hasLoad = load.State() == CalibrationState::Settled;
    for (int k = 0; k < VECTOR_TONES; ++k) {
        c.open[k] = correction[k].Open();
        c.shortCircuit[k] = correction[k].Short();
        c.load[k] = correction[k].Load();
        c.hasLoad = c.hasLoad && correction[k].CheckLoad() == LoadCheck::Ok;
    }
    c.loadOhms = c.hasLoad ? correction[0].LoadOhms() : 0.0;
    return c;
}

// Whether a block of the kept step's leads reads as that step at every tone, as far as the
// block would count as the same leads as the step's last block.
bool VectorAnalysis::Impl::ReadsAsKept(Step step, const ToneRatio* ratios) const {
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const ComplexEstimate& e = step == Step::Open ? kept.open[k] : kept.shortCircuit[k];
        const double allowed =
            TRANSIENT_SIGMAS * std::hypot(ratios[k].sigma, e.sigma) + DriftFloor(e.value);
        if (!(std::abs(ratios[k].ratio - e.value) <= allowed)) {
            return false;
        }
    }
    return true;
}

// Every kept step still in force is forgotten: the entered R serial and the ideal ratios stand
// in for them until their steps are learnt.
void VectorAnalysis::Impl::DropKept() {
    for (ImpedanceCorrection& c : correction) {
        if (open.restored) {
            c.ClearOpen();
        }
        if (shortCircuit.restored) {
            c.ClearShort();
        }
        if (load.restored) {
            c.ClearLoad();
        }
    }
    for (StepRecord* record : {&open, &shortCircuit, &load}) {
        if (record->restored) {
            record->Forget();
        }
    }
}

StepRecord& VectorAnalysis::Impl::Record(Step step) {
    switch (step) {
        case Step::Open:
            return open;
        case Step::Short:
            return shortCircuit;
        default:
            return load;
    }
}

// The step's average, as far as it has come, becomes the correction in force.
void VectorAnalysis::Impl::ApplyStep(Step step) {
    StepRecord& record = Record(step);
    record.learnt = true;
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const ComplexEstimate e{record.average[k].Mean(), record.average[k].Sigma()};
        switch (step) {
            case Step::Open:
                correction[k].SetOpen(e);
                break;
            case Step::Short:
                correction[k].SetShort(e);
                break;
            case Step::Load:
                correction[k].SetLoad(e, loadRunOhms);
                break;
            case Step::None:
                break;
        }
    }
}

// A learnt load that does not look like the resistor entered is forgotten, and the reading says
// what it looked like.
void VectorAnalysis::Impl::RefuseImplausibleLoad(VectorReading& r) {
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const LoadStandardSeen seen =
            CheckLoadStandard(correction[k].LoadAsRead(), setup.frequencies[k],
                              correction[k].LoadOhms(), setup.seriesResistance);
        if (seen.verdict != LoadStandardVerdict::Plausible) {
            load.Forget();
            for (ImpedanceCorrection& c : correction) {
                c.ClearLoad();
            }
            r.loadCheck = LoadCheck::NotPlausible;
            r.loadSeen = seen;
            return;
        }
    }
}

// Takes what BeginLoad, EndLoad and ForgetLoad asked for; returns the step this block serves.
Step VectorAnalysis::Impl::TakeLoadRequests(std::int32_t mode) {
    const std::uint32_t forgotten = loadForgotten.load(std::memory_order_acquire);
    if (forgotten != seenForgotten) {
        seenForgotten = forgotten;
        load.Forget();
        for (ImpedanceCorrection& c : correction) {
            c.ClearLoad();
        }
    }
    const std::uint32_t begun = loadBegun.load(std::memory_order_acquire);
    if (begun != seenBegun) {
        seenBegun = begun;
        load.Restart();
        loadRunOhms = armedLoadOhms.load(std::memory_order_acquire);
    }
    const double armed = armedLoadOhms.load(std::memory_order_acquire);
    // A BeginLoad under way (value stored, count not yet) waits for the next block.
    if (armed > 0.0 && armed == loadRunOhms) {
        return Step::Load;
    }
    if (mode == MODE_CAL_OPEN) {
        return Step::Open;
    }
    if (mode == MODE_CAL_SHORT) {
        return Step::Short;
    }
    return Step::None;
}

ToneRatio VectorAnalysis::Impl::RatioAt(int tone, double driveScale) const {
    const std::size_t t = static_cast<std::size_t>(tone);
    const std::complex<double> h = senseFit.phasors[t] / driveFit.phasors[t];
    const double blockFactor = fit.PhasorVariance(tone);
    // The segments' ratios and their spread.
    const int segments = fit.Segments();
    std::complex<double> segmentRatio[PHASOR_FIT_MAX_SEGMENTS];
    std::complex<double> sum = 0.0;
    double squares = 0.0;
    bool transient = false;
    for (int seg = 0; seg < segments; ++seg) {
        const std::size_t i = static_cast<std::size_t>(seg * VECTOR_TONES + tone);
        const std::complex<double> ds = driveFit.segmentPhasors[i];
        if (!(std::abs(ds) * driveScale > SILENT_DRIVE)) {
            transient = true;  // the drive dropped out within the block
            segmentRatio[seg] = h;
            continue;
        }
        segmentRatio[seg] = senseFit.segmentPhasors[i] / ds;
        sum += segmentRatio[seg];
        squares += std::norm(segmentRatio[seg]);
    }
    double spreadSigma = 0.0;
    if (segments > 1) {
        const double n = segments;
        const double spread = std::max(0.0, squares - std::norm(sum) / n) / (n - 1.0);
        spreadSigma = std::sqrt(spread / n);
    }
    // The noise near the tone on each input, from the spread of the segments' parts: a change
    // of the leads within the block does not count in it. Without parts (very short blocks)
    // the segments' own spread stands in, and only a change between blocks shows.
    double noiseSigma = spreadSigma;
    if (fit.Parts() > 1) {
        const double noise =
            (fit.NoiseVariance(senseFit, tone) + std::norm(h) * fit.NoiseVariance(driveFit, tone)) /
            std::norm(driveFit.phasors[t]);
        noiseSigma = std::sqrt(noise * blockFactor);
    }
    // A segment out of line with the block: the leads changed within it.
    const double floor = DriftFloor(h);
    for (int seg = 0; seg < segments; ++seg) {
        const double sigma =
            noiseSigma * std::sqrt(fit.SegmentPhasorVariance(seg, tone) / blockFactor);
        if (!(std::abs(segmentRatio[seg] - h) <= TRANSIENT_SIGMAS * sigma + floor)) {
            transient = true;
        }
    }
    const double sigma = std::max({noiseSigma, spreadSigma, MIN_RATIO_SIGMA});
    return {h, sigma, transient};
}

namespace {

// Largest and smallest sample and the RMS of one channel, read directly (blocks the fit does
// not take).
template <typename Sample>
ChannelLevel ReadLevels(const Sample* block, int frames, int channel, double scale, double clipHigh,
                        double clipLow) {
    ChannelLevel level;
    double squares = 0.0;
    double high = -std::numeric_limits<double>::infinity();
    double low = std::numeric_limits<double>::infinity();
    for (int n = 0; n < frames; ++n) {
        const double v = static_cast<double>(block[2 * static_cast<std::size_t>(n) + channel]);
        squares += v * v;
        high = std::max(high, v);
        low = std::min(low, v);
    }
    if (frames > 0) {
        level.peak = std::max(std::fabs(high), std::fabs(low)) * scale;
        level.rms = std::sqrt(squares / frames) * scale;
        level.clipped = high >= clipHigh || low <= clipLow;
    }
    return level;
}

ChannelLevel LevelsOf(const ChannelFit& fit, int frames, double scale, double clipHigh,
                      double clipLow) {
    ChannelLevel level;
    level.peak = std::max(std::fabs(fit.maximum), std::fabs(fit.minimum)) * scale;
    level.rms = std::sqrt(fit.sumSquares / frames) * scale;
    level.clipped = fit.maximum >= clipHigh || fit.minimum <= clipLow;
    return level;
}

}  // namespace

template <typename Sample>
VectorReading VectorAnalysis::Impl::Analyse(const Sample* block, int frames, std::int32_t mode,
                                            int reverse, double scale, double clipHigh,
                                            double clipLow) {
    VectorReading r;
    r.mode = mode;
    r.seriesResistance = setup.seriesResistance;
    const int driveChannel = reverse != 0 ? 1 : 0;
    if (!configured || frames != fit.Frames() || block == nullptr) {
        if (block != nullptr && frames > 0) {
            r.drive = ReadLevels(block, frames, driveChannel, scale, clipHigh, clipLow);
            r.sense = ReadLevels(block, frames, 1 - driveChannel, scale, clipHigh, clipLow);
        }
        previousUsable = false;
        return r;
    }
    const Step step = TakeLoadRequests(mode);
    if (driveChannel == 0) {
        fit.FitStereo(block, driveFit, senseFit);
    } else {
        fit.FitStereo(block, senseFit, driveFit);
    }
    r.drive = LevelsOf(driveFit, frames, scale, clipHigh, clipLow);
    r.sense = LevelsOf(senseFit, frames, scale, clipHigh, clipLow);

    ToneRatio ratios[VECTOR_TONES];
    bool readable = true;
    bool transient = false;
    bool changed = false;
    for (int k = 0; k < VECTOR_TONES; ++k) {
        ToneImpedance& tone = r.tones[k];
        tone.frequency = setup.frequencies[k];
        tone.driveAmplitude = std::abs(driveFit.phasors[static_cast<std::size_t>(k)]) * scale;
        tone.senseAmplitude = std::abs(senseFit.phasors[static_cast<std::size_t>(k)]) * scale;
        if (!(tone.driveAmplitude > SILENT_DRIVE) || !std::isfinite(tone.senseAmplitude)) {
            readable = false;
            continue;
        }
        ratios[k] = RatioAt(k, scale);
        if (fit.Parts() > 1) {
            tone.inputNoise = std::sqrt(std::min(fit.NoiseVariance(driveFit, k),
                                                 fit.NoiseVariance(senseFit, k))) *
                              scale;
        }
        tone.ratio = ratios[k].ratio;
        transient = transient || ratios[k].transient;
        if (previousUsable) {
            const double allowed =
                TRANSIENT_SIGMAS * std::hypot(ratios[k].sigma, previousSigma[k]) +
                DriftFloor(ratios[k].ratio);
            changed = changed || !(std::abs(ratios[k].ratio - previousRatio[k]) <= allowed);
        }
    }
    if (!readable) {
        previousUsable = false;
        lastStep = Step::None;
        r.open = open.State();
        r.shortCircuit = shortCircuit.State();
        r.load = load.State();
        r.loadCheck = correction[0].CheckLoad();
        r.kept = keptState;
        r.steps = Steps();
        return r;
    }
    previousUsable = !transient;
    for (int k = 0; k < VECTOR_TONES; ++k) {
        previousRatio[k] = ratios[k].ratio;
        previousSigma[k] = ratios[k].sigma;
    }
    const bool leadsMoved = transient || changed;

    // A kept step's own leads check it: a steady block that reads as the kept step leaves it in
    // force; one that does not makes the kept calibration stale, and the step learns from it.
    bool keptInForce = false;
    if ((step == Step::Open || step == Step::Short) && Record(step).restored) {
        keptInForce = true;
        if (!leadsMoved && !r.drive.clipped && !r.sense.clipped) {
            if (ReadsAsKept(step, ratios)) {
                keptState = KeptState::Confirmed;
            } else {
                DropKept();
                keptState = KeptState::Stale;
                keptInForce = false;
            }
        }
    }
    if (step != lastStep && step != Step::None && !keptInForce) {
        Record(step).Restart();  // a step entered anew learns anew
    }
    lastStep = step;
    if (step != Step::None && !keptInForce) {
        StepRecord& record = Record(step);
        if (leadsMoved) {
            record.Restart();
        } else if (!r.drive.clipped && !r.sense.clipped) {
            for (int k = 0; k < VECTOR_TONES; ++k) {
                record.average[k].Add(ratios[k].ratio, ratios[k].sigma);
            }
            ApplyStep(step);
        }
    }

    r.loadCheck = correction[0].CheckLoad();
    for (int k = 1; k < VECTOR_TONES; ++k) {
        if (r.loadCheck == LoadCheck::Ok) {
            r.loadCheck = correction[k].CheckLoad();
        }
    }
    if (r.loadCheck == LoadCheck::Ok) {
        RefuseImplausibleLoad(r);
    }
    r.open = open.State();
    r.shortCircuit = shortCircuit.State();
    r.load = load.State();
    r.loadStep = step == Step::Load;
    r.kept = keptState;
    r.steps = Steps();
    r.valid = mode != MODE_NONE || step == Step::Load;
    r.settling =
        leadsMoved || (step != Step::None && Record(step).State() != CalibrationState::Settled);
    if (r.valid) {
        for (int k = 0; k < VECTOR_TONES; ++k) {
            const CorrectedImpedance z = correction[k].Correct({ratios[k].ratio, ratios[k].sigma});
            r.tones[k].z = z.z;
            r.tones[k].uncertainty = z.sigma;
        }
    }
    return r;
}

VectorAnalysis::VectorAnalysis() : impl_(new Impl) {}

VectorAnalysis::~VectorAnalysis() {
    delete impl_;
}

VectorSetupResult VectorAnalysis::Configure(const VectorSetup& setup) {
    Impl& m = *impl_;
    m.configured = false;
    m.setup = setup;
    if (!(setup.seriesResistance > 0.0 && std::isfinite(setup.seriesResistance))) {
        return VectorSetupResult::BadSeriesResistance;
    }
    const double lowest = std::min(setup.frequencies[0], setup.frequencies[1]);
    const double spacing = std::fabs(setup.frequencies[0] - setup.frequencies[1]);
    const double seconds = setup.blockFrames / setup.sampleRate;
    // As many segments as the block holds periods of the finest spacing to resolve, up to
    // MAX_SEGMENTS; fewer until each segment's parts can be fitted alone, so the fit measures
    // the noise; failing that, segments without parts.
    const double periods = std::min(lowest, spacing) * seconds;
    const int most = std::isfinite(periods) && periods >= 1.0
                         ? static_cast<int>(std::min(periods, static_cast<double>(MAX_SEGMENTS)))
                         : 1;
    PhasorFitSetupResult result = PhasorFitSetupResult::SegmentsTooShort;
    bool parts = false;
    for (int segments = most; segments >= 1 && !parts; --segments) {
        result = m.fit.Configure(setup.sampleRate, setup.frequencies, setup.blockFrames, segments);
        parts = result == PhasorFitSetupResult::Ok && m.fit.Parts() > 1;
        if (result != PhasorFitSetupResult::Ok &&
            result != PhasorFitSetupResult::SegmentsTooShort) {
            break;
        }
    }
    for (int segments = most; segments >= 1 && !parts; --segments) {
        result = m.fit.Configure(setup.sampleRate, setup.frequencies, setup.blockFrames, segments);
        if (result != PhasorFitSetupResult::SegmentsTooShort) {
            break;
        }
    }
    switch (result) {
        case PhasorFitSetupResult::Ok:
            break;
        case PhasorFitSetupResult::BadSampleRate:
            return VectorSetupResult::BadSampleRate;
        case PhasorFitSetupResult::NoTones:
        case PhasorFitSetupResult::BadFrequency:
            return VectorSetupResult::BadFrequency;
        case PhasorFitSetupResult::BadFrames:
        case PhasorFitSetupResult::SegmentsTooShort:
            return VectorSetupResult::BadBlockLength;
        case PhasorFitSetupResult::TonesTooClose:
        case PhasorFitSetupResult::IllConditioned:
            return VectorSetupResult::TonesTooClose;
    }
    m.driveFit = m.fit.MakeChannelFit();
    m.senseFit = m.fit.MakeChannelFit();
    m.Reset();
    m.configured = true;
    return VectorSetupResult::Ok;
}

void VectorAnalysis::ResetCalibration() {
    impl_->Reset();
}

VectorCalibration VectorAnalysis::Calibration() const {
    return impl_->Steps();
}

void VectorAnalysis::KeepCalibration(const VectorCalibration& calibration) {
    impl_->kept = calibration;
    if (impl_->configured) {
        impl_->Reset();
    }
}

LoadSetupResult VectorAnalysis::BeginLoad(double ohms) {
    if (!(ohms > 0.0 && std::isfinite(ohms))) {
        return LoadSetupResult::BadResistance;
    }
    impl_->armedLoadOhms.store(ohms, std::memory_order_release);
    impl_->loadBegun.fetch_add(1, std::memory_order_release);
    return LoadSetupResult::Ok;
}

void VectorAnalysis::EndLoad() {
    impl_->armedLoadOhms.store(0.0, std::memory_order_release);
}

void VectorAnalysis::ForgetLoad() {
    impl_->armedLoadOhms.store(0.0, std::memory_order_release);
    impl_->loadForgotten.fetch_add(1, std::memory_order_release);
}

VectorReading VectorAnalysis::Process(const std::int16_t* block, int frames, std::int32_t mode,
                                      int reverse) {
    return impl_->Analyse(block, frames, mode, reverse, 1.0 / INT16_FULL_SCALE, 32767.0, -32768.0);
}

VectorReading VectorAnalysis::ProcessScaled(const double* frames, int frameCount, std::int32_t mode,
                                            int reverse, double clipLevel) {
    return impl_->Analyse(frames, frameCount, mode, reverse, 1.0, clipLevel, -clipLevel);
}
