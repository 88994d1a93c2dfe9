#include "tests/sim/meter_run.h"

#include <algorithm>

#include "engine/measurement_state.h"

MeterRun::MeterRun(VirtualSoundCard& card, double seriesResistance, double firstFrequency,
                   double secondFrequency, MeasureMode firstMode)
    : card_(card), played_(2 * kBlockFrames), captured_(2 * kBlockFrames) {
    ResetMeasurementState();
    run_.emplace();
    const StreamFormat format{card.SampleRate(), 4 * kBlockFrames, 2};
    run_->StartOffline({seriesResistance, firstFrequency, secondFrequency, firstMode, 0}, format);
}

MeterRun::~MeterRun() {
    run_.reset();
    ResetMeasurementState();
}

Reading MeterRun::Step(MeasureMode mode, const DeviceUnderTest& device) {
    run_->SelectMode(mode);
    card_.SetDevice(device);
    if (blocksPlayed_ < 2) {
        std::fill(played_.begin(), played_.end(), std::int16_t{0});
    } else {
        run_->GenerateBlock(played_.data());
    }
    ++blocksPlayed_;
    card_.Process(played_.data(), captured_.data(), kBlockFrames);
    const BlockRecord record = run_->AnalyseBlock(captured_.data());
    return {record.resistance, record.inductance, record.capacitance, record.errValue};
}
