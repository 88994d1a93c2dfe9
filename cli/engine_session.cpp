/*
 * Adapts the engine's run object for qx-cli: a session resets the shared measurement state when it
 * is built and destroyed, starts its run live or offline with the same parameters, and turns each
 * analysed block into a Reading.
 */
#include "cli/engine_session.h"

#include <stdexcept>

#include "engine/measurement_state.h"

namespace {

RunParameters ParametersFor(MeasureMode firstMode, const MeasurementParameters& p) {
    return {p.seriesResistance, p.firstFrequency, p.secondFrequency, firstMode, p.reverseInput};
}

}  // namespace

EngineSession::EngineSession(CDuplexAudio* stream) {
    // Reset before the run is created, so the run starts from cleared state.
    ResetMeasurementState();
    if (stream != nullptr) {
        run_.emplace(*stream);
    } else {
        run_.emplace();
    }
}

EngineSession::~EngineSession() {
    // The run goes first, then the state is reset, so nothing from this session is left for the
    // next.
    run_.reset();
    ResetMeasurementState();
}

StartResult EngineSession::Start(MeasureMode firstMode, const MeasurementParameters& parameters,
                                 const StreamChoice& choice) {
    return run_->Start(ParametersFor(firstMode, parameters), choice);
}

void EngineSession::StartOffline(MeasureMode firstMode, const MeasurementParameters& parameters,
                                 const StreamFormat& format) {
    // Unlike Start, which hands its result back, an offline start that does not return Started is
    // treated as a programming error.
    if (run_->StartOffline(ParametersFor(firstMode, parameters), format) != StartResult::Started) {
        throw std::logic_error("the engine refused to start offline");
    }
}

Reading EngineSession::AnalyseBlock(std::int16_t* block) {
    return ReadingOf(run_->AnalyseBlock(block));
}

Reading ReadingOf(const BlockRecord& record) {
    return {record.resistance, record.inductance, record.capacitance, record.errValue};
}

void RecordBlock(RunSummary& summary, const BlockReading& block) {
    summary.last = block.reading;
    summary.blocks = block.block;
    // errOpen and errShort change only on blocks of their calibration mode; every block updates
    // `last` and `blocks`.
    if (block.mode == MODE_CAL_OPEN) {
        summary.errOpen = block.reading.errValue;
    } else if (block.mode == MODE_CAL_SHORT) {
        summary.errShort = block.reading.errValue;
    }
}
