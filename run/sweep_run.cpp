#include "run/sweep_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audio/duplex_audio.h"
#include "engine/sweep_marker.h"
#include "engine/sweep_refine.h"
#include "engine/sweep_stimulus.h"
#include "run/engine_claim.h"

namespace {

// The run whose stage the stream's handlers serve; set before the stream opens, cleared after
// it closes.
std::atomic<SweepRun*> activeSweep{nullptr};

// A live stage that passes no block for this long, and at least three block times, stalled.
constexpr double kStallSeconds = 2.0;
// Beyond the planned recording a live stage records on while the stimulus has not come back,
// up to this long: a sound path slower than that is out of order.
constexpr double kMostLateSeconds = 4.0;
// While the marker is not found, search again after this much more recording.
constexpr double kSearchEverySeconds = 0.25;

// Frames of a block of the stream's buffer size, 16-bit stereo.
std::size_t BlockFramesOf(const CDuplexAudio& stream) {
    const int bytesPerFrame = std::max(1, stream.channels * stream.bytesPerSample);
    return static_cast<std::size_t>(std::max(1, stream.bufferBytes / bytesPerFrame));
}

int Index(SweepStage stage) {
    return static_cast<int>(stage);
}

// Plays the mono `stimulus` on both outputs through `process`, block by block and silence after
// it, into `capture` (`total` interleaved stereo frames); `recorded`, when given, counts the
// frames taken for a reader on another thread. Control thread.
void PlayOffline(const SweepBlockProcessor& process, const std::vector<std::int16_t>& stimulus,
                 std::size_t blockFrames, std::int16_t* capture, std::size_t total,
                 std::atomic<std::size_t>* recorded) {
    std::vector<std::int16_t> played(blockFrames * 2);
    for (std::size_t done = 0; done < total; done += blockFrames) {
        const std::size_t frames = std::min(blockFrames, total - done);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t position = done + i;
            const std::int16_t value =
                position < stimulus.size() ? stimulus[position] : std::int16_t{0};
            played[2 * i] = value;
            played[2 * i + 1] = value;
        }
        process(played.data(), capture + 2 * done, frames);
        if (recorded != nullptr) {
            recorded->store(done + frames, std::memory_order_release);
        }
    }
}

}  // namespace

const char* SweepStageName(SweepStage stage) {
    switch (stage) {
        case SweepStage::Open:
            return "open leads";
        case SweepStage::Short:
            return "shorted leads";
        case SweepStage::Load:
            return "the load resistor";
        case SweepStage::Device:
            return "the device";
        case SweepStage::AddedMass:
            return "the device with the added mass";
        case SweepStage::AddedMass2:
            return "the device with the second added mass";
        case SweepStage::Box:
            return "the device in the box";
    }
    return "an unknown stage";
}

SweepRun::SweepRun(const SweepRunSetup& setup, CDuplexAudio& stream,
                   std::function<void()> progressed)
    : setup_(setup), stream_(&stream), progressed_(std::move(progressed)) {
    Prepare();
}

SweepRun::SweepRun(const SweepRunSetup& setup) : setup_(setup) {
    Prepare();
}

SweepRun::~SweepRun() {
    Cancel();
}

void SweepRun::Prepare() {
    const double rate = setup_.plan.sampleRate;
    if (ValidateSweepPlan(setup_.plan) != SweepPlanResult::Ok || rate != std::floor(rate)) {
        setupResult_ = SweepRunResult::BadPlan;
        return;
    }
    if (!(setup_.seriesResistance > 0.0) || !std::isfinite(setup_.seriesResistance)) {
        setupResult_ = SweepRunResult::BadSetup;
        return;
    }
    stimulus_ = GenerateSweepStimulus16(setup_.plan);
    // Live, the stimulus starts within the output ring's silent blocks and the block in which
    // the input starts; a quarter second more leaves room for the card's own latency.
    blockFrames_ = stream_ != nullptr ? BlockFramesOf(*stream_) : 16250;
    const std::size_t ring =
        stream_ != nullptr ? static_cast<std::size_t>(std::max(1, stream_->outputBufferCount)) : 2;
    capacity_ = stimulus_.size() + (ring + 2) * blockFrames_ + static_cast<std::size_t>(rate / 4.0);
    limit_ = stream_ != nullptr ? capacity_ + static_cast<std::size_t>(rate * kMostLateSeconds)
                                : capacity_;
    recordingBuffer_.assign(limit_ * 2, 0);
}

double SweepRun::StageSeconds() const {
    return static_cast<double>(capacity_) / setup_.plan.sampleRate;
}

SweepRunResult SweepRun::StartStage(SweepStage stage) {
    if (setupResult_ != SweepRunResult::Ok) {
        return setupResult_;
    }
    if (stream_ == nullptr) {
        return SweepRunResult::NoStream;
    }
    if (IsRecording()) {
        return SweepRunResult::NotIdle;
    }
    if (!ClaimEngine(this)) {
        return SweepRunResult::Busy;
    }
    stage_ = stage;
    have_[Index(stage)] = false;
    played_.store(0, std::memory_order_relaxed);
    recorded_.store(0, std::memory_order_relaxed);
    needed_ = 0;
    searched_ = 0;
    inputStarted_.store(false, std::memory_order_relaxed);
    std::fill(recordingBuffer_.begin(), recordingBuffer_.end(), std::int16_t{0});

    CDuplexAudio& stream = *stream_;
    savedRate_ = stream.samplesPerSecond;
    stream.samplesPerSecond = static_cast<std::int32_t>(setup_.plan.sampleRate);
    stream.BuildWaveFormat();
    blockFrames_ = BlockFramesOf(stream);
    activeSweep.store(this, std::memory_order_release);
    recording_.store(true, std::memory_order_release);
    lastSeen_ = 0;
    lastChange_ = std::chrono::steady_clock::now();
    if (stream.OpenOutput(&SweepRun::OutputBlock) != 1) {
        CloseStream();
        return SweepRunResult::OutputFailed;
    }
    if (stream.OpenInput(&SweepRun::InputBlock) != 1) {
        CloseStream();
        return SweepRunResult::InputFailed;
    }
    return SweepRunResult::Recording;
}

void SweepRun::CloseStream() {
    if (stream_ != nullptr) {
        stream_->CloseAll();
        stream_->samplesPerSecond = savedRate_;
        stream_->BuildWaveFormat();
    }
    SweepRun* expected = this;
    activeSweep.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    recording_.store(false, std::memory_order_release);
    ReleaseEngine(this);
}

SweepRunResult SweepRun::Poll() {
    if (!IsRecording()) {
        return SweepRunResult::Ok;
    }
    const std::size_t recorded = recorded_.load(std::memory_order_acquire);
    if (recorded >= capacity_ && StimulusIsIn(recorded)) {
        CloseStream();
        return FinishStage();
    }
    const auto now = std::chrono::steady_clock::now();
    if (recorded != lastSeen_) {
        lastSeen_ = recorded;
        lastChange_ = now;
    } else {
        const double blockSeconds = static_cast<double>(blockFrames_) / setup_.plan.sampleRate;
        const double limit = std::max(kStallSeconds, 3.0 * blockSeconds);
        if (std::chrono::duration<double>(now - lastChange_).count() > limit) {
            CloseStream();
            return SweepRunResult::Stalled;
        }
    }
    return SweepRunResult::Recording;
}

bool SweepRun::StimulusIsIn(std::size_t recorded) {
    if (recorded >= limit_) {
        return true;
    }
    if (needed_ == 0 && recorded >= searched_ + static_cast<std::size_t>(setup_.plan.sampleRate *
                                                                         kSearchEverySeconds)) {
        // Where the marker came back, read from what is recorded so far.
        searched_ = recorded;
        std::vector<double> samples(recorded * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<double>(recordingBuffer_[i]) / 32768.0;
        }
        const SweepLayout layout = LayoutSweep(setup_.plan);
        const MarkerMatch match =
            FindSweepMarker(samples.data(), recorded, 2, setup_.reverse ? 1 : 0,
                            SweepMarker(layout.sampleRate, layout.amplitude));
        if (match.found) {
            // The stimulus and a block more, as the planned recording allows.
            needed_ = static_cast<std::size_t>(match.frame) +
                      static_cast<std::size_t>(layout.totalFrames) + blockFrames_;
        }
    }
    return needed_ > 0 && recorded >= needed_;
}

void SweepRun::Cancel() {
    if (IsRecording()) {
        CloseStream();
        have_[Index(stage_)] = false;
    }
}

double SweepRun::Progress() const {
    if (capacity_ == 0) {
        return 0.0;
    }
    const double done = static_cast<double>(recorded_.load(std::memory_order_acquire));
    return std::min(1.0, done / static_cast<double>(capacity_));
}

void SweepRun::OutputBlock(std::int16_t* block) {
    SweepRun* run = activeSweep.load(std::memory_order_acquire);
    if (run != nullptr) {
        run->Fill(block);
    }
}

void SweepRun::InputBlock(std::int16_t* block) {
    SweepRun* run = activeSweep.load(std::memory_order_acquire);
    if (run != nullptr) {
        run->Take(block);
    }
}

void SweepRun::Fill(std::int16_t* block) {
    // Silence until the input records, so that the whole stimulus lands in the recording.
    const std::size_t frames = blockFrames_;
    if (!inputStarted_.load(std::memory_order_acquire)) {
        std::memset(block, 0, frames * 2 * sizeof(std::int16_t));
        return;
    }
    std::size_t position = played_.load(std::memory_order_relaxed);
    const std::size_t total = stimulus_.size();
    for (std::size_t i = 0; i < frames; ++i, ++position) {
        const std::int16_t value = position < total ? stimulus_[position] : std::int16_t{0};
        block[2 * i] = value;
        block[2 * i + 1] = value;
    }
    played_.store(std::min(position, total), std::memory_order_release);
}

void SweepRun::Take(const std::int16_t* block) {
    const std::size_t recorded = recorded_.load(std::memory_order_relaxed);
    const std::size_t count = std::min(blockFrames_, limit_ - recorded);
    if (count > 0) {
        std::memcpy(recordingBuffer_.data() + 2 * recorded, block,
                    count * 2 * sizeof(std::int16_t));
        recorded_.store(recorded + count, std::memory_order_release);
    }
    inputStarted_.store(true, std::memory_order_release);
    if (progressed_) {
        progressed_();
    }
}

SweepRunResult SweepRun::FinishStage() {
    return AnalyseStage(stage_, recordingBuffer_.data(), recorded_.load());
}

SweepRunResult SweepRun::RecordStageOffline(SweepStage stage, const SweepBlockProcessor& process) {
    if (setupResult_ != SweepRunResult::Ok) {
        return setupResult_;
    }
    if (IsRecording()) {
        return SweepRunResult::NotIdle;
    }
    if (!ClaimEngine(this)) {
        return SweepRunResult::Busy;
    }
    // The stimulus and one block more for the card's delays.
    const std::size_t total = std::min(capacity_, stimulus_.size() + blockFrames_);
    PlayOffline(process, stimulus_, blockFrames_, recordingBuffer_.data(), total, &recorded_);
    ReleaseEngine(this);
    return AnalyseStage(stage, recordingBuffer_.data(), total);
}

SweepRunResult SweepRun::RefineResonanceOffline(const SweepBlockProcessor& process) {
    if (setupResult_ != SweepRunResult::Ok) {
        return setupResult_;
    }
    if (IsRecording()) {
        return SweepRunResult::NotIdle;
    }
    haveRefined_ = false;
    if (!HasStage(SweepStage::Device)) {
        error_ = "the device has not been swept";
        return SweepRunResult::StageMissing;
    }
    SweepCorrection coarse = CorrectSweep(StageRatios(SweepStage::Device).steps, Standards());
    if (coarse.result != SweepCorrectionResult::Ok) {
        error_ = DescribeSweepCorrection(coarse);
        return SweepRunResult::CorrectionFailed;
    }
    const auto peak = std::max_element(
        coarse.points.begin(), coarse.points.end(),
        [](const SweepPoint& a, const SweepPoint& b) { return std::abs(a.z) < std::abs(b.z); });
    if (peak == coarse.points.end() || !RefiningPlan(setup_.plan, peak->frequency, refinedPlan_)) {
        error_ = "no resonance to refine";
        return SweepRunResult::AnalysisFailed;
    }
    if (!ClaimEngine(this)) {
        return SweepRunResult::Busy;
    }
    const std::vector<std::int16_t> stimulus = GenerateSweepStimulus16(refinedPlan_);
    const std::size_t total = stimulus.size() + blockFrames_;
    std::vector<std::int16_t> captured(total * 2);
    PlayOffline(process, stimulus, blockFrames_, captured.data(), total, nullptr);
    ReleaseEngine(this);
    std::vector<double> samples(captured.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<double>(captured[i]) / 32768.0;
    }
    SweepAnalysisOptions options;
    options.reverse = setup_.reverse;
    refined_ = AnalyseSweepRecording(refinedPlan_, samples.data(), total, options);
    if (refined_.result != SweepAnalysisResult::Ok) {
        error_ = "the refining sweep: " + DescribeSweepAnalysis(refined_);
        refined_ = {};
        return SweepRunResult::AnalysisFailed;
    }
    haveRefined_ = true;
    return SweepRunResult::Ok;
}

SweepStandards SweepRun::Standards() const {
    SweepStandards standards;
    standards.seriesResistance = setup_.seriesResistance;
    standards.seriesTolerance = setup_.seriesTolerance;
    standards.loadTolerance = setup_.loadTolerance;
    if (HasStage(SweepStage::Open)) {
        standards.open = &StageRatios(SweepStage::Open).steps;
    }
    if (HasStage(SweepStage::Short)) {
        standards.shortCircuit = &StageRatios(SweepStage::Short).steps;
    }
    if (HasStage(SweepStage::Load)) {
        standards.load = &StageRatios(SweepStage::Load).steps;
        standards.loadOhms = setup_.loadOhms;
    }
    return standards;
}

bool SweepRun::MergeRefined(std::vector<SweepPoint>& points) {
    const SweepStandards coarse = Standards();
    SweepStandards standards = coarse;
    std::vector<StepRatio> open, shorted, load;
    if (coarse.open != nullptr) {
        open = InterpolateStandard(*coarse.open, refined_.steps);
        standards.open = &open;
    }
    if (coarse.shortCircuit != nullptr) {
        shorted = InterpolateStandard(*coarse.shortCircuit, refined_.steps);
        standards.shortCircuit = &shorted;
    }
    if (coarse.load != nullptr) {
        load = InterpolateStandard(*coarse.load, refined_.steps);
        standards.load = &load;
    }
    SweepCorrection corrected = CorrectSweep(refined_.steps, standards);
    if (corrected.result != SweepCorrectionResult::Ok) {
        error_ = "the refining sweep: " + DescribeSweepCorrection(corrected);
        return false;
    }
    // The refined points replace the coarse ones within their span.
    const double from = corrected.points.front().frequency;
    const double to = corrected.points.back().frequency;
    std::erase_if(points,
                  [&](const SweepPoint& p) { return p.frequency >= from && p.frequency <= to; });
    points.insert(points.end(), corrected.points.begin(), corrected.points.end());
    std::sort(points.begin(), points.end(),
              [](const SweepPoint& a, const SweepPoint& b) { return a.frequency < b.frequency; });
    return true;
}

SweepRunResult SweepRun::AnalyseStage(SweepStage stage, const std::int16_t* frames,
                                      std::size_t frameCount) {
    if (setupResult_ != SweepRunResult::Ok) {
        return setupResult_;
    }
    if (IsRecording()) {
        return SweepRunResult::NotIdle;
    }
    std::vector<double> samples(frameCount * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<double>(frames[i]) / 32768.0;
    }
    SweepAnalysisOptions options;
    options.reverse = setup_.reverse;
    options.senseMayBeSilent = stage == SweepStage::Open;
    SweepRatios ratios = AnalyseSweepRecording(setup_.plan, samples.data(), frameCount, options);
    const int index = Index(stage);
    have_[index] = ratios.result == SweepAnalysisResult::Ok;
    if (!have_[index]) {
        error_ = std::string(SweepStageName(stage)) + ": " + DescribeSweepAnalysis(ratios);
        if (ratios.result == SweepAnalysisResult::RecordingTooShort) {
            char late[96];
            std::snprintf(late, sizeof late, " (its start came back %.2f s into the recording)",
                          static_cast<double>(ratios.startFrame) / setup_.plan.sampleRate);
            error_ += late;
        }
        stages_[index] = {};
        return SweepRunResult::AnalysisFailed;
    }
    stages_[index] = std::move(ratios);
    return SweepRunResult::Ok;
}

bool SweepRun::HasStage(SweepStage stage) const {
    return have_[Index(stage)];
}

const SweepRatios& SweepRun::StageRatios(SweepStage stage) const {
    return stages_[Index(stage)];
}

SweepRunResult SweepRun::Compute(const SweepComputeOptions& options) {
    results_ = {};
    const bool massSweep = options.addedMass > 0.0;
    if (!HasStage(SweepStage::Device) || (massSweep && !HasStage(SweepStage::AddedMass))) {
        error_ = massSweep ? "the device and the added-mass sweeps are both needed"
                           : "the device has not been swept";
        return SweepRunResult::StageMissing;
    }
    const SweepStandards standards = Standards();
    const auto correct = [&](SweepStage stage, std::vector<SweepPoint>& points) {
        SweepCorrection corrected = CorrectSweep(StageRatios(stage).steps, standards);
        if (corrected.result != SweepCorrectionResult::Ok) {
            error_ = DescribeSweepCorrection(corrected);
            return false;
        }
        points = std::move(corrected.points);
        return true;
    };
    if (!correct(SweepStage::Device, results_.points)) {
        return SweepRunResult::CorrectionFailed;
    }
    if (!options.fitSpeaker) {
        return SweepRunResult::Ok;
    }
    if (haveRefined_ && !MergeRefined(results_.points)) {
        return SweepRunResult::CorrectionFailed;
    }
    if (!FitDriver(options.fit)) {
        return SweepRunResult::FitFailed;
    }
    // Each further sweep with the free fit's coil model and Re held alike.
    SpeakerFitOptions same = options.fit;
    same.autoCoil = false;
    same.coil = results_.speaker.parameters.coil;
    const auto fitStage = [&](SweepStage stage, std::vector<SweepPoint>& points, SpeakerFit& fit) {
        if (!correct(stage, points)) {
            return SweepRunResult::CorrectionFailed;
        }
        fit = FitSpeaker(points, same);
        if (fit.result != SpeakerFitResult::Ok) {
            error_ = std::string(SweepStageName(stage)) + ": " + SpeakerFitResultText(fit.result);
            return SweepRunResult::FitFailed;
        }
        return SweepRunResult::Ok;
    };
    const bool mass2Sweep = massSweep && options.addedMass2 > 0.0;
    const bool boxSweep = options.boxVolume > 0.0;
    const struct {
        bool wanted;
        SweepStage stage;
        std::vector<SweepPoint>& points;
        SpeakerFit& fit;
    } further[] = {{massSweep, SweepStage::AddedMass, results_.loadedPoints, results_.loaded},
                   {mass2Sweep, SweepStage::AddedMass2, results_.loaded2Points, results_.loaded2},
                   {boxSweep, SweepStage::Box, results_.boxedPoints, results_.boxed}};
    for (const auto& f : further) {
        if (!f.wanted) {
            continue;
        }
        if (!HasStage(f.stage)) {
            error_ = std::string("no sweep of ") + SweepStageName(f.stage);
            return SweepRunResult::StageMissing;
        }
        const SweepRunResult r = fitStage(f.stage, f.points, f.fit);
        if (r != SweepRunResult::Ok) {
            return r;
        }
    }
    // Without a diameter the mass methods still give Mms, Cms, Rms and BL.
    const Toleranced diameter{options.diameter > 0.0 ? options.diameter : 1.0,
                              options.diameter > 0.0 ? options.diameterSigma : 0.0};
    const Toleranced mass{options.addedMass, options.massSigma};
    std::vector<MechanicsFit> methods;
    if (mass2Sweep) {
        methods.push_back(MechanicsByTwoMasses(results_.speaker, results_.loaded, mass,
                                               results_.loaded2,
                                               {options.addedMass2, options.massSigma}, diameter));
    } else if (massSweep) {
        methods.push_back(MechanicsByAddedMass(results_.speaker, results_.loaded, mass, diameter));
    }
    if (boxSweep) {
        methods.push_back(MechanicsBySealedBox(results_.speaker, results_.boxed,
                                               {options.boxVolume, options.boxSigma}, diameter));
    }
    for (MechanicsFit& m : methods) {
        if (m.result != AddedMassResult::Ok) {
            error_ =
                std::string(m.method == VasMethod::SealedBox ? "the box: " : "the added mass: ") +
                AddedMassResultText(m.result);
            return SweepRunResult::FitFailed;
        }
        if (!(options.diameter > 0.0)) {
            m.values.sd = m.values.vas = m.sigma.sd = m.sigma.vas = 0.0;
        }
    }
    if (methods.empty()) {
        return SweepRunResult::Ok;
    }
    results_.mechanics = methods.front().values;
    results_.mechanicsSigma = methods.front().sigma;
    results_.vasMethod = methods.front().method;
    results_.methods = std::move(methods);
    results_.mechanicsFound = true;
    return SweepRunResult::Ok;
}

bool SweepRun::FitDriver(const SpeakerFitOptions& fit) {
    results_.speaker = FitSpeaker(results_.points, fit);
    if (results_.speaker.result != SpeakerFitResult::Ok) {
        error_ = std::string("the driver's parameters: ") +
                 SpeakerFitResultText(results_.speaker.result);
        return false;
    }
    results_.speakerFitted = true;
    return true;
}

SweepRunResult SweepRun::ComputeFromCurve(std::vector<SweepPoint> points,
                                          const SweepComputeOptions& options) {
    results_ = {};
    results_.points = std::move(points);
    if (options.addedMass > 0.0 || options.boxVolume > 0.0) {
        error_ = "the added masses and the box need recorded sweeps, not a curve";
        return SweepRunResult::StageMissing;
    }
    if (!options.fitSpeaker) {
        return SweepRunResult::Ok;
    }
    if (!FitDriver(options.fit)) {
        return SweepRunResult::FitFailed;
    }
    return SweepRunResult::Ok;
}

std::string SweepRun::ErrorText(SweepRunResult result) const {
    switch (result) {
        case SweepRunResult::Ok:
            return "done";
        case SweepRunResult::Recording:
            return "the sweep is still recording";
        case SweepRunResult::BadPlan: {
            const SweepPlanResult plan = ValidateSweepPlan(setup_.plan);
            return plan != SweepPlanResult::Ok ? SweepPlanResultText(plan)
                                               : "the sample rate must be a whole number of Hz";
        }
        case SweepRunResult::BadSetup:
            return "R serial must be above 0 ohm";
        case SweepRunResult::Busy:
            return "the meter is measuring: stop it before sweeping";
        case SweepRunResult::NoStream:
            return "this sweep has no sound card";
        case SweepRunResult::NotIdle:
            return "a sweep stage is still recording";
        case SweepRunResult::OutputFailed:
            return "the sound card's output did not open";
        case SweepRunResult::InputFailed:
            return "the sound card's input did not open";
        case SweepRunResult::Stalled:
            return "the sound card stopped passing sound";
        case SweepRunResult::Cancelled:
            return "the sweep was cancelled";
        case SweepRunResult::AnalysisFailed:
        case SweepRunResult::StageMissing:
        case SweepRunResult::CorrectionFailed:
        case SweepRunResult::FitFailed:
            return error_;
    }
    return "unknown result";
}
