#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/driver_mechanics.h"
#include "engine/speaker_fit.h"
#include "engine/sweep_analysis.h"
#include "engine/sweep_correction.h"
#include "engine/sweep_plan.h"
#include "engine/uncertainty_budget.h"
#include "run/engine_seat.h"

class CDuplexAudio;

// The sweeps a measurement is made of, in the order the user wires them.
enum class SweepStage : std::int32_t {
    Open = 0,    // leads open
    Short,       // leads shorted
    Load,        // leads on the known resistor
    Device,      // the device
    AddedMass,   // the device (a driver) again, with the known mass on its cone
    AddedMass2,  // the driver with the second known mass on its cone
    Box,         // the driver in a sealed box of known net volume
    // Each swept driver stage again, finely around the impedance peak of its own sweep, on the
    // same wiring: the device, with the added mass, with the second mass, in the box.
    Resonance,
    MassResonance,
    Mass2Resonance,
    BoxResonance,
};
inline constexpr int SWEEP_STAGE_COUNT = 11;

// Whether `stage` sweeps another stage's resonance again. Any thread.
bool IsRefiningStage(SweepStage stage);
// The stage whose resonance `refining` sweeps (Device for Resonance), and the refining stage of
// `base` (Resonance for Device). Any thread.
SweepStage RefinedBaseOf(SweepStage refining);
SweepStage RefiningStageOf(SweepStage base);

// What the stage holds, for prompts and messages: "open leads", "shorted leads", "the load
// resistor", "the device", "the device with the added mass", "the device with the second added
// mass", "the device in the box", and for each of the last four "... around its resonance".
// Any thread.
const char* SweepStageName(SweepStage stage);

// What a sweep measurement is asked to do.
struct SweepRunSetup {
    SweepPlan plan;
    double seriesResistance = 100.0;  // ohm, as entered
    bool reverse = false;             // drive on the right input, sense on the left
    double loadOhms = 0.0;            // the load stage's resistor, ohm; used when it was swept
    // The stated tolerances (fractions) of R serial and the load's resistor.
    double seriesTolerance = kDefaultSeriesTolerance;
    double loadTolerance = kDefaultLoadTolerance;
    // The open, short (and with `loadOhms` load) standards come from a stored calibration
    // (UseStandard): the run records no stages for them.
    bool calibrated = false;
};

// How a step of a sweep run ended.
enum class SweepRunResult : std::int32_t {
    Ok = 0,
    Recording,         // StartStage/Poll: the stage plays and records; keep polling
    BadPlan,           // the plan does not validate, or its rate is not a whole number of Hz
    BadSetup,          // R serial not positive
    Busy,              // a measurement run or another sweep holds the engine and the stream
    NoStream,          // a live stage on a run made without a stream
    NotIdle,           // a stage is still recording
    OutputFailed,      // the output did not open (the stream said why); the card is closed
    InputFailed,       // the input did not open (the stream said why); the card is closed
    Stalled,           // the stream stopped passing blocks; the card is closed
    Cancelled,         // Cancel ended the stage; the card is closed, nothing was kept
    AnalysisFailed,    // the recording did not hold the stimulus as planned (see ErrorText)
    StageMissing,      // Compute without the device's sweep, or the mass sweep it needs
    CorrectionFailed,  // the standards do not fit the device's sweep (see ErrorText)
    FitFailed,         // the driver's parameters could not be fitted (see ErrorText)
};

// What Compute works out beyond the corrected points.
struct SweepComputeOptions {
    bool fitSpeaker = false;
    SpeakerFitOptions fit;    // the coil model (or auto) and a held Re
    double addedMass = 0.0;   // kg on the cone during the AddedMass stage; 0: no mass sweep
    double addedMass2 = 0.0;  // kg during the AddedMass2 stage; 0: no second mass sweep
    double diameter = 0.0;    // m, the cone's effective diameter; 0: no Sd and Vas
    double boxVolume = 0.0;   // m^3, net volume of the Box stage's box; 0: no box sweep
    // Stated tolerances (one standard deviation) of the mass (each), diameter and volume.
    double massSigma = 0.0, diameterSigma = 0.0, boxSigma = 0.0;
};

// Everything a sweep run measured.
struct SweepResults {
    std::vector<SweepPoint> points;  // the device, corrected, one per plan frequency
    bool speakerFitted = false;
    SpeakerFit speaker;           // free air
    bool mechanicsFound = false;  // Mms, Cms, Rms and BL (Sd, Vas with a diameter)
    SpeakerFit loaded;            // with the added mass
    std::vector<SweepPoint> loadedPoints;
    SpeakerFit loaded2;  // with the second added mass
    std::vector<SweepPoint> loaded2Points;
    SpeakerFit boxed;  // in the box
    std::vector<SweepPoint> boxedPoints;
    DriverMechanics mechanics;       // by the first of `methods`
    DriverMechanics mechanicsSigma;  // its standard deviations
    VasMethod vasMethod = VasMethod::AddedMass;
    // Every method the sweeps allow: two masses (else one), then the box.
    std::vector<MechanicsFit> methods;
};

// Plays a frame block and captures what comes back, as the modelled card does: `frames`
// interleaved stereo frames of `played` into `captured`. The control thread.
using SweepBlockProcessor =
    std::function<void(const std::int16_t* played, std::int16_t* captured, std::size_t frames)>;

// Owns a sweep measurement for both front ends: the stimulus and one recording buffer made up
// front, each stage played and recorded (live through the duplex stream, or offline block by
// block through a modelled card) and analysed, then the correction and the driver's
// parameters. Made and steered on the control thread; live, the stream's threads run only the
// two block handlers, which copy from and into the buffers and allocate nothing.
//
// The engine and the stream serve one run at a time: a stage refuses to start (Busy) while a
// MeasurementRun is started, and a MeasurementRun's Start returns Busy while a stage records.
class SweepRun : private SeatHolder {
  public:
    // A run with the stages recorded live on `stream`; `progressed`, when set, is called on
    // the input thread after each block and must only post and return. Allocates the stimulus
    // and the recording; check SetupResult. Control thread.
    SweepRun(const SweepRunSetup& setup, CDuplexAudio& stream,
             std::function<void()> progressed = {});
    // A run whose stages are recorded offline or read from recordings. Control thread.
    explicit SweepRun(const SweepRunSetup& setup);
    // Cancels a stage that still records. Control thread.
    ~SweepRun();
    SweepRun(const SweepRun&) = delete;
    SweepRun& operator=(const SweepRun&) = delete;

    // Ok, BadPlan or BadSetup: whether the setup can be swept at all. Any thread.
    SweepRunResult SetupResult() const { return setupResult_; }
    const SweepRunSetup& Setup() const { return setup_; }
    // The stimulus every stage plays, one channel as 16-bit values. Control thread.
    const std::vector<std::int16_t>& Stimulus() const { return stimulus_; }
    // Seconds of sound one live stage takes: the stimulus and the stream's margins. Any thread.
    double StageSeconds() const;
    // Seconds of sound the live `stage` takes: a refining stage's once it is planned, else a
    // whole stage's. Control thread.
    double StageSeconds(SweepStage stage) const;

    // Plans the refining stage `stage`: 1/48 octave or finer, a quarter octave either side of
    // the impedance peak of its base stage's corrected sweep, never longer than a stage.
    // Starting, recording or analysing that stage plans it first. Ok; StageMissing without the
    // base's sweep; CorrectionFailed or AnalysisFailed (no peak) with the error text set.
    // Control thread, no stage recording.
    SweepRunResult PlanResonance(SweepStage stage = SweepStage::Resonance);

    // Opens the stream at the plan's rate and starts playing and recording `stage` (a
    // refining stage with its own plan); Recording when it runs, after which the caller polls.
    // Control thread, no stage recording.
    SweepRunResult StartStage(SweepStage stage);
    // Where the live stage stands: Recording while it runs; once the whole stimulus has come
    // back (recording on past the planned length while the path's latency holds it back, up to
    // a few seconds more), closes the card, analyses it and returns Ok or AnalysisFailed;
    // Stalled when no block came for a while (the card is then closed). Control thread.
    SweepRunResult Poll();
    // Ends a live stage at once: closes the card and keeps nothing of the stage. Control
    // thread, any moment.
    void Cancel();
    // Fraction of the current stage recorded, 0 .. 1. Any thread.
    double Progress() const;
    // Whether a live stage is recording. Any thread.
    bool IsRecording() const { return recording_.load(std::memory_order_acquire); }

    // Records `stage` offline: the stimulus through `process` block by block, as fast as it
    // goes, then the analysis. Holds the engine seat meanwhile. Control thread.
    SweepRunResult RecordStageOffline(SweepStage stage, const SweepBlockProcessor& process);
    // The plan of the Resonance stage, once it was made; with a refining stage recorded,
    // Compute fits its base stage's points with its points merged in. Control thread.
    bool HasRefinedResonance() const { return HasStage(SweepStage::Resonance); }
    const SweepPlan& RefinedPlan() const { return StagePlan(SweepStage::Resonance); }
    // The plan `stage` plays: the setup's, or a refining stage's own. Control thread.
    const SweepPlan& StagePlan(SweepStage stage) const;
    // Analyses a recording of `stage` made elsewhere: `frameCount` interleaved stereo frames.
    // Allocates; control thread, no stage recording.
    SweepRunResult AnalyseStage(SweepStage stage, const std::int16_t* frames,
                                std::size_t frameCount);

    // Takes `steps` (one per plan frequency) as the standard `stage` (Open, Short or Load) in
    // place of a recording, as from a stored calibration; the correction refuses steps at other
    // frequencies. Ok; BadSetup for another stage; NotIdle while a stage records. Control
    // thread.
    SweepRunResult UseStandard(SweepStage stage, std::vector<StepRatio> steps);
    // Whether `stage` has been recorded and analysed (or, for a standard, given). Control thread.
    bool HasStage(SweepStage stage) const;
    // The analysis of `stage` (empty until it was recorded). Control thread.
    const SweepRatios& StageRatios(SweepStage stage) const;
    // The raw recording of the last stage recorded live or offline, `RecordedFrames()` frames.
    // Control thread, no stage recording.
    const std::vector<std::int16_t>& Recording() const { return recordingBuffer_; }
    std::size_t RecordedFrames() const { return recorded_.load(std::memory_order_acquire); }

    // Corrects the device's sweep with the standards recorded, and fits the driver as asked.
    // Control thread.
    SweepRunResult Compute(const SweepComputeOptions& options);
    // Fits the driver to a curve measured elsewhere (read from a file) as Compute fits the
    // device's sweep; the masses and the box need recordings (StageMissing). Control thread.
    SweepRunResult ComputeFromCurve(std::vector<SweepPoint> points,
                                    const SweepComputeOptions& options);
    // What Compute found. Control thread.
    const SweepResults& Results() const { return results_; }

    // One line on the last failure: what the analysis, correction or fit said, or what the
    // result means. Control thread.
    std::string ErrorText(SweepRunResult result) const;

  private:
    // The seat's hand-over of the stream's blocks while a live stage records: the stimulus
    // played (Fill) and the recording taken (Take). Stream threads.
    void SeatOutputBlock(std::int16_t* block) override { Fill(block); }
    void SeatInputBlock(std::int16_t* block) override { Take(block); }
    void Fill(std::int16_t* block);
    void Take(const std::int16_t* block);
    SweepRunResult FinishStage();
    // Whether the live recording holds the whole stimulus (or can grow no more). Control thread.
    bool StimulusIsIn(std::size_t recorded);
    void CloseStream();
    void Prepare();
    // Analyses a recording of `stage` against the plan it played. Control thread.
    SweepRunResult Analyse(SweepStage stage, const std::int16_t* frames, std::size_t frameCount);
    // Points the block handlers at `stage`'s stimulus and sets its planned length. Control
    // thread, no stage recording.
    void Aim(SweepStage stage);
    // Fits the driver to the results' points; false with the error text set. Control thread.
    bool FitDriver(const SpeakerFitOptions& fit);
    // The standards recorded so far, for the plan's frequencies. Control thread.
    SweepStandards Standards() const;
    // Merges the refining stage's sweep, corrected, into its base's points; false with the
    // error set.
    bool MergeRefined(SweepStage refining, std::vector<SweepPoint>& points);

    SweepRunSetup setup_;
    SweepRunResult setupResult_ = SweepRunResult::Ok;
    CDuplexAudio* stream_ = nullptr;
    std::function<void()> progressed_;
    std::vector<std::int16_t> stimulus_;  // mono
    // The refining stages' plans and mono stimuli (never longer than `stimulus_`), in the
    // order of the enum from Resonance.
    SweepPlan refinedPlans_[4];
    std::vector<std::int16_t> refinedStimuli_[4];
    const std::vector<std::int16_t>* playing_ = &stimulus_;  // the stage's; set before opening
    std::size_t stageFrames_ = 0;                // frames the current stage plans to take
    std::vector<std::int16_t> recordingBuffer_;  // interleaved stereo, capacity frames
    std::size_t capacity_ = 0;                   // frames the live recording plans to take
    std::size_t limit_ = 0;                      // frames it may take when the sound is late
    std::size_t needed_ = 0;       // frames the stimulus needs, once its marker was found; 0 before
    std::size_t searched_ = 0;     // frames recorded at the last search for the marker
    std::size_t blockFrames_ = 0;  // stream thread reads; set before opening
    int savedRate_ = 0;

    SweepStage stage_ = SweepStage::Open;
    std::atomic<bool> recording_{false};
    std::atomic<bool> inputStarted_{false};
    std::atomic<std::size_t> played_{0};    // output thread
    std::atomic<std::size_t> recorded_{0};  // input thread (control thread offline)
    std::size_t lastSeen_ = 0;
    std::chrono::steady_clock::time_point lastChange_{};

    SweepRatios stages_[SWEEP_STAGE_COUNT];
    bool have_[SWEEP_STAGE_COUNT] = {};
    SweepResults results_;
    std::string error_;
};
