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

namespace {

// A live stage that passes no block for this long, and at least three block times, stalled.
constexpr double kStallSeconds = 2.0;
// Beyond the planned recording a live stage records on while the stimulus has not come back,
// up to this long: a sound path slower than that is out of order.
constexpr double kMostLateSeconds = 4.0;
// While the marker is not found, search again after this much more recording.
constexpr double kSearchEverySeconds = 0.25;

// Frames of a block of the stream's buffer size, 16-bit stereo.
std::size_t BlockFramesOf(const CDuplexAudio& stream) {
    // Both size factors are clamped to at least 1, so unset format fields cannot divide by zero
    // and the result is never below one frame. For example, 4096 buffer bytes at 2 channels of 2
    // bytes give 1024 frames.
    const int bytesPerFrame = std::max(1, stream.channels * stream.bytesPerSample);
    return static_cast<std::size_t>(std::max(1, stream.bufferBytes / bytesPerFrame));
}

// `stages_` and `have_` are indexed by this value, from 0 for Open to 10 for BoxResonance.
int Index(SweepStage stage) {
    return static_cast<int>(stage);
}

// The resonance of a corrected sweep: its highest interior peak of |Z|, or failing one its
// first point when |Z| falls from there (a resonance at the sweep's start); a rise at the top
// end is a coil's, no resonance. NaN when there is none.
double ResonanceOf(const std::vector<SweepPoint>& points) {
    const std::size_t n = points.size();
    double resonance = NAN, highest = 0.0;
    // Only interior points can be local peaks, so k runs from 1 to n-2. With fewer than three
    // points this loop finds nothing.
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double m = points[k].Magnitude();
        // Any comparison with NaN is false, so a point next to a NaN magnitude never counts as a
        // peak.
        if (std::isfinite(m) && m > highest && m > points[k - 1].Magnitude() &&
            m > points[k + 1].Magnitude()) {
            highest = m;
            resonance = points[k].frequency;
        }
    }
    // This is the fallback for a falling start. With magnitudes 12, 9, 7 there is no interior peak
    // and point 0 exceeds point 1, so the first frequency is returned.
    if (std::isnan(resonance) && n >= 2 && std::isfinite(points[0].Magnitude()) &&
        points[0].Magnitude() > points[1].Magnitude()) {
        resonance = points[0].frequency;
    }
    return resonance;
}

// Where a refining stage's plan and stimulus are kept.
std::size_t RefiningIndex(SweepStage stage) {
    // Maps Resonance to 0, MassResonance to 1, Mass2Resonance to 2 and BoxResonance to 3, matching
    // the four-element `refinedPlans_` and `refinedStimuli_`. It is meant only for refining
    // stages.
    return static_cast<std::size_t>(Index(stage) - Index(SweepStage::Resonance));
}

// Plays the mono `stimulus` on both outputs through `process`, block by block and silence after
// it, into `capture` (`total` interleaved stereo frames); `recorded`, when given, counts the
// frames taken for a reader on another thread. Control thread.
void PlayOffline(const SweepBlockProcessor& process, const std::vector<std::int16_t>& stimulus,
                 std::size_t blockFrames, std::int16_t* capture, std::size_t total,
                 std::atomic<std::size_t>* recorded) {
    // One stereo block, reused for every block that is played.
    std::vector<std::int16_t> played(blockFrames * 2);
    for (std::size_t done = 0; done < total; done += blockFrames) {
        // The last block may be short. With a total of 10000 frames and 4096-frame blocks, the
        // blocks hold 4096, 4096 and 1808 frames.
        const std::size_t frames = std::min(blockFrames, total - done);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t position = done + i;
            const std::int16_t value =
                position < stimulus.size() ? stimulus[position] : std::int16_t{0};
            played[2 * i] = value;
            played[2 * i + 1] = value;
        }
        // The capture is interleaved stereo, so block `done` starts at element 2*done.
        process(played.data(), capture + 2 * done, frames);
        if (recorded != nullptr) {
            // The release store follows the processor's writes, so a reader that loads `recorded`
            // with acquire sees those frames filled.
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
        case SweepStage::Resonance:
            return "the device around its resonance";
        case SweepStage::MassResonance:
            return "the device with the added mass around its resonance";
        case SweepStage::Mass2Resonance:
            return "the device with the second added mass around its resonance";
        case SweepStage::BoxResonance:
            return "the device in the box around its resonance";
    }
    // Reached only for a value outside the enumerators, since each one returns above.
    return "an unknown stage";
}

bool IsRefiningStage(SweepStage stage) {
    // This relies on the four refining stages being the last enumerators.
    return Index(stage) >= Index(SweepStage::Resonance);
}

SweepStage RefinedBaseOf(SweepStage refining) {
    switch (refining) {
        case SweepStage::MassResonance:
            return SweepStage::AddedMass;
        case SweepStage::Mass2Resonance:
            return SweepStage::AddedMass2;
        case SweepStage::BoxResonance:
            return SweepStage::Box;
        // Resonance, and any non-refining stage, map to Device.
        default:
            return SweepStage::Device;
    }
}

SweepStage RefiningStageOf(SweepStage base) {
    switch (base) {
        case SweepStage::AddedMass:
            return SweepStage::MassResonance;
        case SweepStage::AddedMass2:
            return SweepStage::Mass2Resonance;
        case SweepStage::Box:
            return SweepStage::BoxResonance;
        // Device, and any other stage, map to Resonance. Compute calls this only with AddedMass,
        // AddedMass2 and Box.
        default:
            return SweepStage::Resonance;
    }
}

SweepRun::SweepRun(const SweepRunSetup& setup, CDuplexAudio& stream,
                   std::function<void()> progressed)
    : setup_(setup), stream_(&stream), progressed_(std::move(progressed)) {
    // On a bad plan or series resistance, Prepare only sets `setupResult_` and leaves the stimulus
    // and buffer empty. StartStage, RecordStageOffline, PlanResonance and AnalyseStage return that
    // result before touching them.
    Prepare();
}

// Without a stream, Prepare uses a fixed 16250-frame block and a two-block ring, and `limit_`
// equals `capacity_`.
SweepRun::SweepRun(const SweepRunSetup& setup) : setup_(setup) {
    Prepare();
}

SweepRun::~SweepRun() {
    // If a live stage is still recording, this closes the card, restores its rate and releases the
    // engine seat.
    Cancel();
}

void SweepRun::Prepare() {
    const double rate = setup_.plan.sampleRate;
    // StartStage stores the rate into the stream's integer `samplesPerSecond`, so a fractional
    // rate is refused here.
    if (ValidateSweepPlan(setup_.plan) != SweepPlanResult::Ok || rate != std::floor(rate)) {
        setupResult_ = SweepRunResult::BadPlan;
        return;
    }
    // Written as `!(x > 0.0)` so that NaN is rejected along with zero and negative values.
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
    // Example: a 480000-frame stimulus, a ring of 4, 1024-frame blocks and 48000 Hz give 480000 +
    // 6*1024 + 12000 = 498144 frames.
    capacity_ = stimulus_.size() + (ring + 2) * blockFrames_ + static_cast<std::size_t>(rate / 4.0);
    // Live, four seconds are added for a slow sound path: 498144 + 192000 = 690144 frames. Offline
    // nothing is added, since the processor returns exactly the frames that were played.
    limit_ = stream_ != nullptr ? capacity_ + static_cast<std::size_t>(rate * kMostLateSeconds)
                                : capacity_;
    // The buffer is sized for `limit_` stereo frames, and Take never copies past `limit_`.
    recordingBuffer_.assign(limit_ * 2, 0);
    // This is the whole stage's length until Aim sets it for a particular stage.
    stageFrames_ = capacity_;
}

double SweepRun::StageSeconds() const {
    // This uses `stageFrames_`, so it reflects the stage the last Aim chose.
    return static_cast<double>(stageFrames_) / setup_.plan.sampleRate;
}

double SweepRun::StageSeconds(SweepStage stage) const {
    const bool refined = IsRefiningStage(stage) && !refinedStimuli_[RefiningIndex(stage)].empty();
    // A refined stage keeps the whole stage's margins around its shorter stimulus. With capacity
    // 498144, a 480000-frame stimulus and a 120000-frame refined one, it takes 138144 frames, or
    // about 2.88 s at 48000 Hz. Before planning, the empty stimulus selects the whole stage.
    const std::size_t frames =
        refined ? capacity_ - stimulus_.size() + refinedStimuli_[RefiningIndex(stage)].size()
                : capacity_;
    return static_cast<double>(frames) / setup_.plan.sampleRate;
}

const SweepPlan& SweepRun::StagePlan(SweepStage stage) const {
    // A refining stage's plan is meaningful only after PlanResonance has filled it.
    return IsRefiningStage(stage) ? refinedPlans_[RefiningIndex(stage)] : setup_.plan;
}

void SweepRun::Aim(SweepStage stage) {
    // Fill reads `playing_` on the output thread, so this must run before the stream opens.
    playing_ = IsRefiningStage(stage) ? &refinedStimuli_[RefiningIndex(stage)] : &stimulus_;
    // The same margins as a whole stage; the resonance's stimulus is never longer.
    stageFrames_ = capacity_ - stimulus_.size() + playing_->size();
}

SweepRunResult SweepRun::PlanResonance(SweepStage stage) {
    if (setupResult_ != SweepRunResult::Ok) {
        return setupResult_;
    }
    if (IsRecording()) {
        return SweepRunResult::NotIdle;
    }
    if (!IsRefiningStage(stage)) {
        error_ = std::string(SweepStageName(stage)) + " is swept on the whole plan";
        return SweepRunResult::StageMissing;
    }
    const SweepStage base = RefinedBaseOf(stage);
    std::vector<std::int16_t>& stimulus = refinedStimuli_[RefiningIndex(stage)];
    SweepPlan& plan = refinedPlans_[RefiningIndex(stage)];
    // The stimulus is cleared before the checks, so any failure leaves the stage unplanned and
    // StageSeconds falls back to a whole stage.
    stimulus.clear();
    if (!HasStage(base)) {
        error_ = std::string(SweepStageName(base)) + " has not been swept";
        return SweepRunResult::StageMissing;
    }
    // This corrects with whatever standards are held so far; missing ones stay null in
    // `Standards()`.
    SweepCorrection coarse = CorrectSweep(StageRatios(base).steps, Standards());
    if (coarse.result != SweepCorrectionResult::Ok) {
        error_ = DescribeSweepCorrection(coarse);
        return SweepRunResult::CorrectionFailed;
    }
    // This is NaN when the coarse sweep has neither an interior peak nor a falling start.
    // RefiningPlan's refusal is reported as no peak.
    const double resonance = ResonanceOf(coarse.points);
    if (!RefiningPlan(setup_.plan, resonance, plan)) {
        error_ = "the sweep of " + std::string(SweepStageName(base)) +
                 " has no impedance peak to sweep around";
        return SweepRunResult::AnalysisFailed;
    }
    stimulus = GenerateSweepStimulus16(plan);
    return SweepRunResult::Ok;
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
    if (IsRefiningStage(stage)) {
        // Planning happens before the seat is claimed, so a failed plan leaves nothing to release.
        const SweepRunResult planned = PlanResonance(stage);
        if (planned != SweepRunResult::Ok) {
            return planned;
        }
    }
    if (!EngineSeat::Process().Claim(this)) {
        return SweepRunResult::Busy;
    }
    stage_ = stage;
    Aim(stage);
    // Cleared now so that a stage which fails, stalls or is cancelled reports as not recorded.
    have_[Index(stage)] = false;
    played_.store(0, std::memory_order_relaxed);
    recorded_.store(0, std::memory_order_relaxed);
    needed_ = 0;
    searched_ = 0;
    inputStarted_.store(false, std::memory_order_relaxed);
    // The buffer is zeroed so that `Recording()` shows silence, not the previous stage, beyond
    // what this stage takes.
    std::fill(recordingBuffer_.begin(), recordingBuffer_.end(), std::int16_t{0});

    CDuplexAudio& stream = *stream_;
    // Kept so that CloseStream can give the stream back its own rate.
    savedRate_ = stream.samplesPerSecond;
    stream.samplesPerSecond = static_cast<std::int32_t>(setup_.plan.sampleRate);
    stream.BuildWaveFormat();
    // Recomputed from the stream's fields after the format is rebuilt for the plan's rate, and
    // before any handler reads it.
    blockFrames_ = BlockFramesOf(stream);
    // Set before opening so the seat's handlers see a recording run. The stall clock also starts
    // here, so a card that never delivers a block stalls out in Poll.
    recording_.store(true, std::memory_order_release);
    lastSeen_ = 0;
    lastChange_ = std::chrono::steady_clock::now();
    // A result other than 1 counts as failure. CloseStream then closes whatever opened, restores
    // the rate, clears `recording_` and releases the seat.
    if (stream.OpenOutput(&EngineSeat::RouteOutput) != 1) {
        CloseStream();
        return SweepRunResult::OutputFailed;
    }
    if (stream.OpenInput(&EngineSeat::RouteInput) != 1) {
        CloseStream();
        return SweepRunResult::InputFailed;
    }
    return SweepRunResult::Recording;
}

void SweepRun::CloseStream() {
    // An offline run has no card to close or restore.
    if (stream_ != nullptr) {
        stream_->CloseAll();
        stream_->samplesPerSecond = savedRate_;
        stream_->BuildWaveFormat();
    }
    recording_.store(false, std::memory_order_release);
    // Released last, after the card is closed and `recording_` is false.
    EngineSeat::Process().Release(this);
}

SweepRunResult SweepRun::Poll() {
    if (!IsRecording()) {
        return SweepRunResult::Ok;
    }
    const std::size_t recorded = recorded_.load(std::memory_order_acquire);
    // Both conditions must hold. Example: with `stageFrames_` 498144, a marker found at frame
    // 30000, 480000 sweep frames and 1024-frame blocks, `needed_` is 511024, so Poll keeps
    // recording past the planned length, as far as `limit_`.
    if (recorded >= stageFrames_ && StimulusIsIn(recorded)) {
        CloseStream();
        return FinishStage();
    }
    const auto now = std::chrono::steady_clock::now();
    if (recorded != lastSeen_) {
        lastSeen_ = recorded;
        lastChange_ = now;
    } else {
        // Example: 1024-frame blocks at 48000 Hz last about 0.021 s, so the 2 s floor applies.
        // 16384-frame blocks at 8000 Hz last 2.048 s, so the limit becomes about 6.14 s.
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
    // At `limit_` the buffer is full and Take drops further blocks, so the recording is handed to
    // the analysis as it stands.
    if (recorded >= limit_) {
        return true;
    }
    // The search runs only until the marker is found, and only after each further quarter second
    // of recording (12000 frames at 48000 Hz). Each search converts the whole recording so far.
    if (needed_ == 0 && recorded >= searched_ + static_cast<std::size_t>(setup_.plan.sampleRate *
                                                                         kSearchEverySeconds)) {
        // Where the marker came back, read from what is recorded so far.
        searched_ = recorded;
        std::vector<double> samples(recorded * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<double>(recordingBuffer_[i]) / 32768.0;
        }
        // This is the layout of the plan this stage plays, so a refined stage looks for its own
        // sweep's length.
        const SweepLayout layout = LayoutSweep(StagePlan(stage_));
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
    // Cancel does nothing when idle. It does not return or record Cancelled; it only drops the
    // stage's result.
    if (IsRecording()) {
        CloseStream();
        have_[Index(stage_)] = false;
    }
}

double SweepRun::Progress() const {
    if (stageFrames_ == 0) {
        return 0.0;
    }
    const double done = static_cast<double>(recorded_.load(std::memory_order_acquire));
    // Clamped to 1, because a live stage may record past `stageFrames_` up to `limit_`.
    return std::min(1.0, done / static_cast<double>(stageFrames_));
}

void SweepRun::Fill(std::int16_t* block) {
    // Silence until the input records, so that the whole stimulus lands in the recording.
    const std::size_t frames = blockFrames_;
    // The input has not delivered a block yet; holding the stimulus back keeps its start from
    // being lost before recording begins.
    if (!inputStarted_.load(std::memory_order_acquire)) {
        std::memset(block, 0, frames * 2 * sizeof(std::int16_t));
        return;
    }
    // While the stream runs, `played_` is advanced only here; StartStage zeroes it before opening.
    std::size_t position = played_.load(std::memory_order_relaxed);
    const std::vector<std::int16_t>& stimulus = *playing_;
    const std::size_t total = stimulus.size();
    for (std::size_t i = 0; i < frames; ++i, ++position) {
        const std::int16_t value = position < total ? stimulus[position] : std::int16_t{0};
        block[2 * i] = value;
        block[2 * i + 1] = value;
    }
    // Clamped to the stimulus length, so the position stops at the end and later blocks stay
    // silent.
    played_.store(std::min(position, total), std::memory_order_release);
}

void SweepRun::Take(const std::int16_t* block) {
    const std::size_t recorded = recorded_.load(std::memory_order_relaxed);
    // `recorded` never exceeds `limit_`, so the difference cannot wrap. Once the buffer is full,
    // `count` is 0 and further blocks are dropped.
    const std::size_t count = std::min(blockFrames_, limit_ - recorded);
    if (count > 0) {
        std::memcpy(recordingBuffer_.data() + 2 * recorded, block,
                    count * 2 * sizeof(std::int16_t));
        // The release store follows the copy, so Poll's acquire load sees these frames written.
        recorded_.store(recorded + count, std::memory_order_release);
    }
    // Set after the first input block, so Fill starts the stimulus on the output block after that.
    inputStarted_.store(true, std::memory_order_release);
    if (progressed_) {
        // Called on the input thread after every block, including blocks dropped once the buffer
        // is full.
        progressed_();
    }
}

SweepRunResult SweepRun::FinishStage() {
    // Poll calls this after CloseStream, so `recorded_` is final.
    return Analyse(stage_, recordingBuffer_.data(), recorded_.load());
}

SweepRunResult SweepRun::RecordStageOffline(SweepStage stage, const SweepBlockProcessor& process) {
    if (setupResult_ != SweepRunResult::Ok) {
        return setupResult_;
    }
    if (IsRecording()) {
        return SweepRunResult::NotIdle;
    }
    if (IsRefiningStage(stage)) {
        const SweepRunResult planned = PlanResonance(stage);
        if (planned != SweepRunResult::Ok) {
            return planned;
        }
    }
    if (!EngineSeat::Process().Claim(this)) {
        return SweepRunResult::Busy;
    }
    stage_ = stage;
    Aim(stage);
    // The stimulus and one block more for the card's delays.
    const std::size_t total = std::min(stageFrames_, playing_->size() + blockFrames_);
    // `recorded_` grows block by block, so Progress can be read from another thread meanwhile. The
    // buffer holds `limit_` frames, and `total` never exceeds `stageFrames_`.
    PlayOffline(process, *playing_, blockFrames_, recordingBuffer_.data(), total, &recorded_);
    // The seat is held only while the stimulus is played; the analysis runs after it is released.
    EngineSeat::Process().Release(this);
    return Analyse(stage, recordingBuffer_.data(), total);
}

SweepStandards SweepRun::Standards() const {
    SweepStandards standards;
    standards.seriesResistance = setup_.seriesResistance;
    standards.seriesTolerance = setup_.seriesTolerance;
    standards.loadTolerance = setup_.loadTolerance;
    // Only the stages held contribute; the others stay null, and CorrectSweep decides whether what
    // remains is enough.
    if (HasStage(SweepStage::Open)) {
        // These point into `stages_`, so they stay valid until that stage is analysed or given
        // again.
        standards.open = &StageRatios(SweepStage::Open).steps;
    }
    if (HasStage(SweepStage::Short)) {
        standards.shortCircuit = &StageRatios(SweepStage::Short).steps;
    }
    if (HasStage(SweepStage::Load)) {
        standards.load = &StageRatios(SweepStage::Load).steps;
        // The resistor's value goes along only with a load sweep, whatever `setup_.loadOhms` says.
        standards.loadOhms = setup_.loadOhms;
    }
    return standards;
}

bool SweepRun::MergeRefined(SweepStage refining, std::vector<SweepPoint>& points) {
    const SweepStandards coarse = Standards();
    SweepStandards standards = coarse;
    const std::vector<StepRatio>& refined = StageRatios(refining).steps;
    std::vector<StepRatio> open, shorted, load;
    // The coarse standards sit at the whole plan's frequencies. They are interpolated onto the
    // refined steps so the correction can pair each step with a standard. The local vectors
    // outlive the CorrectSweep call that points at them.
    if (coarse.open != nullptr) {
        open = InterpolateStandard(*coarse.open, refined);
        standards.open = &open;
    }
    if (coarse.shortCircuit != nullptr) {
        shorted = InterpolateStandard(*coarse.shortCircuit, refined);
        standards.shortCircuit = &shorted;
    }
    if (coarse.load != nullptr) {
        load = InterpolateStandard(*coarse.load, refined);
        standards.load = &load;
    }
    SweepCorrection corrected = CorrectSweep(refined, standards);
    if (corrected.result != SweepCorrectionResult::Ok) {
        error_ = std::string(SweepStageName(refining)) + ": " + DescribeSweepCorrection(corrected);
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
    // The refining stage is planned again, from its base's current sweep, so Analyse reads the
    // recording against that plan.
    if (IsRefiningStage(stage)) {
        const SweepRunResult planned = PlanResonance(stage);
        if (planned != SweepRunResult::Ok) {
            return planned;
        }
    }
    return Analyse(stage, frames, frameCount);
}

SweepRunResult SweepRun::Analyse(SweepStage stage, const std::int16_t* frames,
                                 std::size_t frameCount) {
    const SweepPlan& plan = StagePlan(stage);
    // 16-bit samples are scaled to -1 .. just under 1.
    std::vector<double> samples(frameCount * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<double>(frames[i]) / 32768.0;
    }
    SweepAnalysisOptions options;
    options.reverse = setup_.reverse;
    // Only the open-leads stage lets the analysis accept a silent sense channel.
    options.senseMayBeSilent = stage == SweepStage::Open;
    SweepRatios ratios = AnalyseSweepRecording(plan, samples.data(), frameCount, options);
    const int index = Index(stage);
    // `have_` is set only on an analysis that ended Ok.
    have_[index] = ratios.result == SweepAnalysisResult::Ok;
    if (!have_[index]) {
        error_ = std::string(SweepStageName(stage)) + ": " + DescribeSweepAnalysis(ratios);
        if (ratios.result == SweepAnalysisResult::RecordingTooShort) {
            // 96 bytes is enough for the fixed text and a formatted time; snprintf truncates
            // rather than overflows.
            char late[96];
            std::snprintf(late, sizeof late, " (its start came back %.2f s into the recording)",
                          static_cast<double>(ratios.startFrame) / plan.sampleRate);
            error_ += late;
        }
        // A failed stage is emptied, so StageRatios returns no steps from an earlier attempt.
        stages_[index] = {};
        return SweepRunResult::AnalysisFailed;
    }
    stages_[index] = std::move(ratios);
    return SweepRunResult::Ok;
}

SweepRunResult SweepRun::UseStandard(SweepStage stage, std::vector<StepRatio> steps) {
    if (stage != SweepStage::Open && stage != SweepStage::Short && stage != SweepStage::Load) {
        return SweepRunResult::BadSetup;
    }
    if (IsRecording()) {
        return SweepRunResult::NotIdle;
    }
    SweepRatios& ratios = stages_[Index(stage)];
    // Any earlier analysis fields are cleared; only Ok and the given steps remain.
    ratios = {};
    ratios.result = SweepAnalysisResult::Ok;
    ratios.steps = std::move(steps);
    have_[Index(stage)] = true;
    return SweepRunResult::Ok;
}

bool SweepRun::HasStage(SweepStage stage) const {
    return have_[Index(stage)];
}

const SweepRatios& SweepRun::StageRatios(SweepStage stage) const {
    return stages_[Index(stage)];
}

SweepRunResult SweepRun::Compute(const SweepComputeOptions& options) {
    // Earlier results are cleared first. On failure, what this call already filled stays in
    // `results_`.
    results_ = {};
    const bool massSweep = options.addedMass > 0.0;
    // Only the device's sweep, and the mass sweep when a mass is given, are checked here; the
    // second mass and the box are checked in the loop below.
    if (!HasStage(SweepStage::Device) || (massSweep && !HasStage(SweepStage::AddedMass))) {
        error_ = massSweep ? "the device and the added-mass sweeps are both needed"
                           : "the device has not been swept";
        return SweepRunResult::StageMissing;
    }
    const SweepStandards standards = Standards();
    // Sets `error_` and returns false when the standards do not fit the stage's steps.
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
    // Without a fit, the result is just the corrected device points.
    if (!options.fitSpeaker) {
        return SweepRunResult::Ok;
    }
    // A recorded Resonance stage refines the device points before the free-air fit.
    if (HasStage(SweepStage::Resonance) && !MergeRefined(SweepStage::Resonance, results_.points)) {
        return SweepRunResult::CorrectionFailed;
    }
    if (!FitDriver(options.fit)) {
        return SweepRunResult::FitFailed;
    }
    // Each further sweep with the free fit's coil model and Re held alike.
    SpeakerFitOptions same = options.fit;
    // The coil model found by the free fit is fixed for the further stages, so their fits differ
    // only in the other parameters.
    same.autoCoil = false;
    same.coil = results_.speaker.parameters.coil;
    const auto fitStage = [&](SweepStage stage, std::vector<SweepPoint>& points, SpeakerFit& fit) {
        if (!correct(stage, points)) {
            return SweepRunResult::CorrectionFailed;
        }
        const SweepStage refining = RefiningStageOf(stage);
        if (HasStage(refining) && !MergeRefined(refining, points)) {
            return SweepRunResult::CorrectionFailed;
        }
        fit = FitSpeaker(points, same);
        if (fit.result != SpeakerFitResult::Ok) {
            error_ = std::string(SweepStageName(stage)) + ": " + SpeakerFitResultText(fit.result);
            return SweepRunResult::FitFailed;
        }
        return SweepRunResult::Ok;
    };
    // The second mass counts only together with the first.
    const bool mass2Sweep = massSweep && options.addedMass2 > 0.0;
    const bool boxSweep = options.boxVolume > 0.0;
    // Each entry refers to the `results_` fields it fills, so the loop below writes into the
    // results directly.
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
        // Reached for AddedMass2 or Box, since AddedMass was checked at the start.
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
    // Two masses take the place of the single-mass method; the box method is added on its own.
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
            // Without a diameter, Sd and Vas and their sigmas read 0.
            m.values.sd = m.values.vas = m.sigma.sd = m.sigma.vas = 0.0;
        }
    }
    if (methods.empty()) {
        return SweepRunResult::Ok;
    }
    // The first method leads: two masses, else one mass, else the box.
    results_.mechanics = methods.front().values;
    results_.mechanicsSigma = methods.front().sigma;
    results_.vasMethod = methods.front().method;
    results_.methods = std::move(methods);
    results_.mechanicsFound = true;
    return SweepRunResult::Ok;
}

bool SweepRun::FitDriver(const SpeakerFitOptions& fit) {
    // The fit's result is stored even on failure; `speakerFitted` marks only a successful one.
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
    // The points are stored before this refusal, so `Results()` holds the curve even when
    // StageMissing is returned.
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
            // Validates again to tell a failing plan apart from a rate that is not whole.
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
            // These return `error_`, the text the failing analysis, correction or fit set.
            return error_;
    }
    return "unknown result";
}
