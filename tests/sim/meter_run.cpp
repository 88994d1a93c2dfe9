/*
 * Wraps one offline measurement run: each Play selects the mode, generates a block or keeps it
 * silent, passes it through the virtual card with the device swapped in at a chosen frame, and
 * analyses the capture. Step keeps only the reading, while Hold and HoldLoad repeat Play over a
 * span of seconds.
 */
#include "tests/sim/meter_run.h"

#include <algorithm>
#include <cmath>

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
    const BlockRecord record = Play(mode, device);
    return {record.resistance, record.inductance, record.capacitance, record.errValue};
}

BlockRecord MeterRun::Play(MeasureMode mode, const DeviceUnderTest& device, int rewireAt) {
    run_->SelectMode(mode);
    // The first kSilentBlocks blocks are zeros and GenerateBlock is not called, so the generator's
    // first block follows them.
    if (blocksPlayed_ < kSilentBlocks) {
        std::fill(played_.begin(), played_.end(), std::int16_t{0});
    } else {
        run_->GenerateBlock(played_.data());
    }
    ++blocksPlayed_;
    // Clamped to 0..kBlockFrames: at 0 the whole block sees the new device; at kBlockFrames the
    // second Process gets no frames and the device takes effect from the next block.
    const int split = std::clamp(rewireAt, 0, kBlockFrames);
    if (split > 0) {
        card_.Process(played_.data(), captured_.data(), static_cast<std::size_t>(split));
    }
    card_.SetDevice(device);
    // Buffers hold interleaved stereo, two samples per frame: rewiring at frame 8125 resumes at
    // sample 16250.
    const std::size_t offset = 2 * static_cast<std::size_t>(split);
    card_.Process(played_.data() + offset, captured_.data() + offset,
                  static_cast<std::size_t>(kBlockFrames - split));
    return run_->AnalyseBlock(captured_.data());
}

std::vector<BlockRecord> MeterRun::Hold(MeasureMode mode, const DeviceUnderTest& device,
                                        double seconds, double rewireFraction) {
    while (blocksPlayed_ < kSilentBlocks) {
        Play(mode, device);
    }
    std::vector<BlockRecord> records;
    const int blocks = BlocksFor(seconds);
    // Example: a fraction of 0.5 rewires at frame 8125, and only the first counted block is split.
    const int rewireAt = static_cast<int>(std::lround(rewireFraction * kBlockFrames));
    for (int i = 0; i < blocks; ++i) {
        records.push_back(Play(mode, device, i == 0 ? rewireAt : 0));
    }
    return records;
}

std::vector<BlockRecord> MeterRun::HoldLoad(double ohms, double seconds, double rewireFraction,
                                            double actualOhms) {
    run_->BeginLoad(ohms);
    const double inLeads = actualOhms > 0.0 ? actualOhms : ohms;
    std::vector<BlockRecord> records =
        Hold(MODE_MEASURE_2, DeviceUnderTest::Resistor(inLeads), seconds, rewireFraction);
    run_->EndLoad();
    return records;
}

int MeterRun::BlocksFor(double seconds) const {
    // Example at 44 100 Hz: 1 s is 2.71 blocks, rounded to 3; 0.1 s rounds to 0 and is raised to
    // 1.
    return std::max(1, static_cast<int>(std::lround(seconds / BlockSeconds())));
}

double MeterRun::BlockSeconds() const {
    return static_cast<double>(kBlockFrames) / card_.SampleRate();
}
