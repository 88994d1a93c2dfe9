#include "engine_session.h"

#include <mutex>
#include <stdexcept>

#include "block_analysis.h"
#include "measurement_state.h"
#include "tone_generator.h"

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

void EngineSession::RequestRefresh() {
    refreshes_.fetch_add(1, std::memory_order_release);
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
