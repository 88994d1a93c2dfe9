#include "cli/engine_session.h"

#include <mutex>
#include <stdexcept>

#include "engine/block_analysis.h"
#include "engine/measurement_state.h"
#include "engine/tone_generator.h"

EngineSession::EngineSession(int reverseInput) {
    ResetMeasurementState();
    AttachDisplay(&values_, this);
    SetReverseInput(reverseInput);
}

EngineSession::~EngineSession() {
    ResetMeasurementState();
}

void EngineSession::Start(MeasureMode firstMode, const MeasurementParameters& parameters,
                          int sampleRate) {
    {
        std::lock_guard<std::mutex> guard(values_.lock);
        values_.seriesResistance = parameters.seriesResistance;
        values_.firstFrequency = parameters.firstFrequency;
        values_.secondFrequency = parameters.secondFrequency;
    }
    SetMode(firstMode);
    if (!BeginMeasurement(parameters.seriesResistance, parameters.firstFrequency,
                          parameters.secondFrequency, sampleRate)) {
        throw std::logic_error("the engine refused to start without a work mode");
    }
    PrepareGenerator(static_cast<std::uint32_t>(sampleRate));
}

void EngineSession::SetBlockLayout(int bufferBytes, int channels) {
    measurementState.blockSampleCount.store(bufferBytes / channels);
}

void EngineSession::SelectMode(MeasureMode mode) {
    SetMode(mode);
}

int EngineSession::BlockSampleCount() const {
    return measurementState.blockSampleCount.load();
}

int EngineSession::BlockFrames() const {
    return BlockSampleCount() / 2;
}

Reading EngineSession::Display() const {
    std::lock_guard<std::mutex> guard(values_.lock);
    return {values_.resistance, values_.inductance, values_.capacitance, values_.errValue};
}

Reading EngineSession::AnalyseBlock(std::int16_t* block) {
    ProcessInputBlock(block);
    return Display();
}

bool EngineSession::LoggedBlock(std::uint64_t index, Reading& reading) const {
    if (index >= Refreshes()) {
        return false;
    }
    const LoggedReading& slot = log_[index % LOG_SIZE];
    reading = {slot.resistance.load(std::memory_order_relaxed),
               slot.inductance.load(std::memory_order_relaxed),
               slot.capacitance.load(std::memory_order_relaxed),
               slot.errValue.load(std::memory_order_relaxed)};
    // The slot still held block `index` if no later block has been logged over it meanwhile.
    std::atomic_thread_fence(std::memory_order_acquire);
    return Refreshes() < index + LOG_SIZE;
}

void EngineSession::RequestRefresh() {
    const std::uint64_t index = refreshes_.load(std::memory_order_relaxed);
    LoggedReading& slot = log_[index % LOG_SIZE];
    // A reader that sees any of the stores below also sees the count that makes the slot's
    // old block stale.
    std::atomic_thread_fence(std::memory_order_release);
    // Only this thread touches the record while the stream runs, so the lock is free; should
    // it not be, the slot keeps older values rather than make the audio thread wait.
    if (values_.lock.try_lock()) {
        slot.resistance.store(values_.resistance, std::memory_order_relaxed);
        slot.inductance.store(values_.inductance, std::memory_order_relaxed);
        slot.capacitance.store(values_.capacitance, std::memory_order_relaxed);
        slot.errValue.store(values_.errValue, std::memory_order_relaxed);
        values_.lock.unlock();
    }
    refreshes_.store(index + 1, std::memory_order_release);
}

void RecordBlock(RunSummary& summary, const BlockReading& block) {
    summary.last = block.reading;
    summary.blocks = block.block;
    if (block.mode == MODE_CAL_OPEN) {
        summary.errOpen = block.reading.errValue;
    } else if (block.mode == MODE_CAL_SHORT) {
        summary.errShort = block.reading.errValue;
    }
}
