#pragma once

#include <cstdint>
#include <optional>

#include "cli/measurement_options.h"
#include "engine/measure_mode.h"
#include "run/measurement_run.h"
#include "writers/reading_format.h"

class CDuplexAudio;

// One command's measurement run: the run layer's MeasurementRun, on an engine returned to its
// program-start state before and after (the tests run many commands in one process). One
// session at a time.
class EngineSession {
  public:
    // Resets the engine and makes the run: live on `stream`, or offline without one. Main
    // thread, no stream open.
    explicit EngineSession(CDuplexAudio* stream = nullptr);
    // Ends the run (closing what is open) and resets the engine. Main thread.
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Starts the run on the stream in `firstMode` with the parameters, on the devices, rate and
    // level of `choice`. Main thread.
    StartResult Start(MeasureMode firstMode, const MeasurementParameters& parameters,
                      const StreamChoice& choice = {});
    // Starts the run offline in `firstMode`, in the block layout `format` (by default the
    // stream's). Main thread.
    void StartOffline(MeasureMode firstMode, const MeasurementParameters& parameters,
                      const StreamFormat& format = {});
    // A work-mode button: the next block is analysed under `mode`. Main thread, any moment.
    void SelectMode(MeasureMode mode) { run_->SelectMode(mode); }

    // Frames in one block of the last Start. Main thread.
    int BlockFrames() const { return run_->Format().BlockFrames(); }
    // Values in one block, both channels. Main thread.
    int BlockSampleCount() const { return run_->Format().BlockSampleCount(); }

    // Analyses one captured block on the calling thread and returns its display values.
    // Main thread, offline.
    Reading AnalyseBlock(std::int16_t* block);
    // Analyses one block of frames scaled to full scale 1 with the vector analysis alone and
    // returns its record. Main thread, offline.
    BlockRecord AnalyseScaledBlock(const double* frames, double clipLevel) {
        return run_->AnalyseScaledBlock(frames, clipLevel);
    }
    // Writes the next block of the test signal. Main thread, offline.
    void GenerateBlock(std::int16_t* block) { run_->GenerateBlock(block); }

    // The run itself: records, stall report, Stop. Main thread (its readers: any thread).
    MeasurementRun& Run() { return *run_; }
    const MeasurementRun& Run() const { return *run_; }

  private:
    std::optional<MeasurementRun> run_;
};

// The display values a block's record holds. Any thread.
Reading ReadingOf(const BlockRecord& record);

// Adds one analysed block to the run's summary. Main thread.
void RecordBlock(RunSummary& summary, const BlockReading& block);
