#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cli/measurement_options.h"
#include "cli/reading_format.h"
#include "engine/display_values.h"
#include "engine/measure_mode.h"

// One measurement run through the process-wide engine, driven with the calls and in the order
// of the meter's dialog: display link and channel swap when it opens, a work mode, then Start
// (BeginMeasurement, PrepareGenerator, output, block size, input), mode changes while it runs.
// One session at a time.
class EngineSession final : public RefreshTarget {
  public:
    // Returns the engine to its start state, links its display to this session and sets the
    // channel swap, as the dialog does when it opens. Main thread.
    explicit EngineSession(int reverseInput);
    // Unlinks the display and returns the engine to its start state. Main thread, after the
    // streams are closed.
    ~EngineSession() override;
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Selects `firstMode`, then the Start steps before the output opens: BeginMeasurement with
    // the parameters and the stream's sample rate, and PrepareGenerator. Main thread, no stream
    // open.
    void Start(MeasureMode firstMode, const MeasurementParameters& parameters, int sampleRate);
    // The Start step between opening the output and the input: the block size, from the
    // stream's buffer size in bytes and its channel count. Main thread.
    void SetBlockLayout(int bufferBytes, int channels);
    // A work-mode button: the next block is analysed under `mode`. Main thread, any moment.
    void SelectMode(MeasureMode mode);

    // Frames in one block, as the analysis and the generator take it. Any thread.
    int BlockFrames() const;
    // Values in one block, both channels. Any thread.
    int BlockSampleCount() const;

    // The display values, copied under their lock. Main thread, no input stream open.
    Reading Display() const;
    // How many blocks the engine has reported through RequestRefresh. Any thread.
    std::uint64_t Refreshes() const { return refreshes_.load(std::memory_order_acquire); }
    // The display values as block `index` (from 0, in order of RequestRefresh) left them;
    // false when that block is not reported yet or no longer kept (the last LOG_SIZE are).
    // Main thread, while the input stream runs.
    bool LoggedBlock(std::uint64_t index, Reading& reading) const;

    // Analyses one captured block on the calling thread and returns its display values; the
    // offline runs' stand-in for the input stream. Main thread, no input stream open.
    Reading AnalyseBlock(std::int16_t* block);

    // Logs the display values of the block just analysed and counts it; never waits.
    // Input audio thread.
    void RequestRefresh() override;

    static constexpr std::size_t LOG_SIZE = 64;

  private:
    // One logged block; atomics, since the audio thread may overwrite a slot being read.
    struct LoggedReading {
        std::atomic<double> resistance{0.0};
        std::atomic<double> inductance{0.0};
        std::atomic<double> capacitance{0.0};
        std::atomic<double> errValue{0.0};
    };

    DisplayValues values_;
    std::array<LoggedReading, LOG_SIZE> log_;
    std::atomic<std::uint64_t> refreshes_{0};
};

// Adds one analysed block to the run's summary. Main thread.
void RecordBlock(RunSummary& summary, const BlockReading& block);
