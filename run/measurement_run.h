#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/display_values.h"
#include "engine/measure_mode.h"
#include "engine/vector_analysis.h"
#include "run/block_record.h"
#include "run/engine_seat.h"
#include "run/record_ring.h"
#include "run/run_setup.h"

class CDuplexAudio;
class WaveSystem;

// Who hears from a run. Both are called on threads of the stream and must only post (or set a
// flag) and return: the audio thread never waits for a listener.
struct RunListener {
    // A block's record has been published. Input audio thread (AnalyseBlock's caller offline).
    std::function<void()> blockReady;
    // The stream stopped passing blocks; the listener's own thread then calls TakeStall and
    // Stop. The stream's watch thread.
    std::function<void()> stalled;
};

// The caller's part in Start, at the points where the meter's window has always acted. Both run
// on the control thread, inside Start.
struct StartHooks {
    // The mode check passed; the generator is not prepared and nothing is open yet.
    std::function<void()> starting;
    // The output opened; the block size is not set and the input not opened yet.
    std::function<void()> outputOpened;
};

// Owns a measurement run for every front end: the start sequence over the process-wide engine
// and the duplex stream, the work mode and channel swap, stop and stall, the vector analysis,
// and the publication of each block's results. The control thread is the one that constructs
// it (the UI thread, qx-cli's main thread); blocks are analysed on the stream's input thread,
// or, offline, on the control thread through AnalyseBlock.
//
// The engine's state is process-wide, so one run at a time drives it: a Start while another
// run (or a sweep) holds the engine seat returns Busy.
class MeasurementRun : private SeatHolder {
  public:
    // Records kept for readers; older ones are overwritten.
    static constexpr std::size_t RECORDS_KEPT = 64;

    // A run on `stream`. The engine writes the specified results into `display` (the run's own
    // record when null), linked here as the window has always linked its record. Control
    // thread, no stream open.
    MeasurementRun(CDuplexAudio& stream, RunListener listener = {},
                   DisplayValues* display = nullptr);
    // A run without a stream: blocks come from AnalyseBlock. Control thread.
    explicit MeasurementRun(RunListener listener = {}, DisplayValues* display = nullptr);
    // Stops what still runs and unlinks the display and the stall report. Control thread.
    ~MeasurementRun();

    MeasurementRun(const MeasurementRun&) = delete;
    MeasurementRun& operator=(const MeasurementRun&) = delete;

    // The start sequence: with a work mode, the sound card `choice` settled against the host's
    // devices (a remembered device that is gone gives way to the default, with a note in
    // ChoiceNotes; a refused rate or level ends Start with ChoiceUnavailable before anything
    // is touched) and put on the stream; work mode and swap, BeginMeasurement with the
    // stream's sample rate (NoWorkMode stops here), the vector analysis configured,
    // `hooks.starting`, PrepareGenerator, the output opened (OutputFailed stops here, after
    // the stream's message), `hooks.outputOpened`, the block size, the input opened. The
    // standard choice asks the host nothing and leaves the stream as it is. Control thread,
    // idle.
    StartResult Start(const RunParameters& parameters, const StreamChoice& choice = {},
                      const StartHooks& hooks = {});

    // What the last Start said of its sound card choice: a line for each remembered device
    // that was gone (the stream then used the default), and why the choice was refused.
    // Control thread.
    const std::vector<std::string>& ChoiceNotes() const { return choiceNotes_; }
    const std::string& ChoiceRefusal() const { return choiceRefusal_; }

    // The sound card choice the stream runs with, as the last Start settled it; null offline.
    // Control thread.
    const StreamChoice* StreamInUse() const;

    // The wave system under the run's stream, for the device list and for an input of the
    // caller's own while the run is idle (a level meter); null offline. Control thread.
    WaveSystem* SoundSystem();

    // The same steps without a stream, for blocks in `format` fed through AnalyseBlock.
    // Control thread, idle.
    StartResult StartOffline(const RunParameters& parameters, const StreamFormat& format = {});

    // Closes the input, then the output (also when nothing is open, as the window's Stop does),
    // and returns to idle. Calibration, mode and swap stay. Control thread, any state.
    void Stop();

    // The work mode from the next block on. While the input runs the input thread hands it to
    // the engine at the start of the next block, so that both analyses of a block see the same
    // mode; otherwise the engine takes it at once. Control thread, any moment.
    void SelectMode(MeasureMode mode);
    // The channel swap (0 or 1; anything else counts as 1), handed over as the mode is.
    // Control thread, any moment.
    void SetReverseInput(int flag);
    // The work mode last selected. Any thread.
    MeasureMode Mode() const;
    // The channel swap last set, 0 or 1. Any thread.
    int ReverseInput() const;

    // Where the run stands. Any thread.
    RunState State() const { return state_.load(std::memory_order_acquire); }
    // The block layout of the last Start. Control thread.
    const StreamFormat& Format() const { return format_; }
    // What the vector analysis made of the last Start's setup; on anything but Ok the records
    // carry no vector reading. Control thread.
    VectorSetupResult VectorSetupStatus() const { return vectorSetup_; }

    // True once the stream has reported a stall since the last Start. Any thread.
    bool Stalled() const { return stalled_.load(std::memory_order_acquire); }
    // True, once per Start, when a stall has been reported and the run has not stopped since:
    // the caller then stops and tells the user. Control thread.
    bool TakeStall();

    // Analyses one block on the calling thread, exactly as the input thread does, and returns
    // its record (also published). Control thread, offline run.
    BlockRecord AnalyseBlock(std::int16_t* block);
    // Analyses one block of interleaved stereo frames scaled to full scale 1 (a recording of
    // any sample format) with the vector analysis alone, the specified path reading 16-bit
    // blocks only, and returns its record (also published); its specified fields stay as the
    // block before left them. `clipLevel` is the magnitude that counts as clipped. Control
    // thread, offline run.
    BlockRecord AnalyseScaledBlock(const double* frames, double clipLevel);
    // Writes the next block of the test signal, as the output thread does. Control thread,
    // offline run.
    void GenerateBlock(std::int16_t* block);

    // The load step of the vector analysis: from the next block on, blocks teach the
    // correction for a known resistor of `ohms` in place of the device. Any thread.
    void BeginLoad(double ohms);
    // Ends the load step; what it learnt stays in force. Any thread.
    void EndLoad();
    // Drops the load correction. Any thread.
    void ForgetLoad();

    // Every later Start of the vector analysis begins from `calibration` (its steps settled);
    // an empty one drops it. Control thread, no stream open.
    void KeepCalibration(const VectorCalibration& calibration) {
        vector_.KeepCalibration(calibration);
    }
    // The vector analysis's settled steps. Control thread, after Stop or offline.
    VectorCalibration Calibration() const { return vector_.Calibration(); }

    // Records published so far. Any thread.
    std::uint64_t Published() const { return records_.Published(); }
    // Copies record `index` when it is still kept. Any thread; never waits.
    ReadResult Read(std::uint64_t index, BlockRecord& record) const {
        return records_.Read(index, record);
    }
    // Copies the newest record; false before the first. Any thread; never waits.
    bool Latest(BlockRecord& record) const { return records_.Latest(record); }

  private:
    // The seat's hand-over of a captured block: both analyses and the record. Input audio
    // thread.
    void SeatInputBlock(std::int16_t* block) override;
    // The seat's hand-over of a block to play: the test signal. Output audio thread.
    void SeatOutputBlock(std::int16_t* block) override;
    // Both analyses of one block into `record`, which is then published, and the notice.
    // Input audio thread (or offline).
    void Analyse(std::int16_t* block, BlockRecord& record);
    // The record's identity and the specified path's fields as they stand. Input audio thread
    // (or offline).
    void FillRecord(std::int32_t mode, int reverse, BlockRecord& record);
    // Publishes a filled record and tells the listener. Input audio thread (or offline).
    void Publish(const BlockRecord& record);
    // Makes this run the engine seat's holder; false when another holds it.
    bool Claim() { return EngineSeat::Process().Claim(this); }
    void Release() { EngineSeat::Process().Release(this); }
    // Stores the selected mode and swap in the engine. Control thread, input not running.
    void HandModeToEngine();
    // Work mode, swap, BeginMeasurement and the vector setup; false without a work mode.
    bool Begin(const RunParameters& parameters, const StreamFormat& format);
    // Settles `choice` and puts it on the stream; false, touching nothing, when refused.
    // Control thread, nothing open.
    bool TakeChoice(const StreamChoice& choice);

    CDuplexAudio* stream_ = nullptr;
    RunListener listener_;
    DisplayValues ownDisplay_;
    DisplayValues* display_ = nullptr;
    VectorAnalysis vector_;
    RecordRing<BlockRecord, RECORDS_KEPT> records_;

    std::atomic<RunState> state_{RunState::Idle};
    std::atomic<std::int32_t> mode_{MODE_NONE};
    std::atomic<std::int32_t> reverse_{0};
    std::atomic<bool> stalled_{false};
    bool inputLive_ = false;   // control thread: the input thread hands the mode over
    bool stallTaken_ = false;  // control thread
    // Written by the control thread before the stream opens; read by the input thread.
    StreamFormat format_;
    VectorSetupResult vectorSetup_ = VectorSetupResult::Ok;
    std::uint32_t start_ = 0;
    // The stream's dropped-block count at the last block; set by Start before the input opens,
    // then the input thread's.
    std::uint64_t droppedSeen_ = 0;
    bool firstRecord_ = false;              // the next record is the first since Start
    std::vector<std::string> choiceNotes_;  // control thread
    std::string choiceRefusal_;             // control thread
};
