#include "tests/sim/meter_run.h"

#include <algorithm>

#include "engine/block_analysis.h"
#include "engine/measurement_state.h"
#include "engine/tone_generator.h"

MeterRun::MeterRun(VirtualSoundCard& card, double seriesResistance, double firstFrequency,
                   double secondFrequency, MeasureMode firstMode)
    : card_(card), played_(2 * kBlockFrames), captured_(2 * kBlockFrames) {
    ResetMeasurementState();
    AttachDisplay(&display_, nullptr);
    SetMode(firstMode);
    BeginMeasurement(seriesResistance, firstFrequency, secondFrequency, card.SampleRate());
    PrepareGenerator(static_cast<std::uint32_t>(card.SampleRate()));
    measurementState.blockSampleCount = 2 * kBlockFrames;
}

MeterRun::~MeterRun() {
    ResetMeasurementState();
}

Reading MeterRun::Step(MeasureMode mode, const DeviceUnderTest& device) {
    SetMode(mode);
    card_.SetDevice(device);
    if (blocksPlayed_ < 2) {
        std::fill(played_.begin(), played_.end(), std::int16_t{0});
    } else {
        FillOutputBlock(played_.data());
    }
    ++blocksPlayed_;
    card_.Process(played_.data(), captured_.data(), kBlockFrames);
    ProcessInputBlock(captured_.data());
    std::lock_guard<std::mutex> guard(display_.lock);
    return {display_.resistance, display_.inductance, display_.capacitance, display_.errValue};
}
