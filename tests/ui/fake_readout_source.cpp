/*
 * Implements the hand-driven readout source as a first-in, first-out queue of records.
 * PublishQuietly stamps each reading with the current block number and derived times and appends
 * it; Publish also emits blocksWaiting. TakeBlock hands records out oldest first. Start resets the
 * block counter but leaves queued records waiting. Times are computed, not measured: block n's
 * elapsed time is n+1 block lengths, and its wall clock is the fixed start plus that in
 * milliseconds. MakeReading fills a valid reading with fixed drive and sense levels for tests.
 */
#include "tests/ui/fake_readout_source.h"

namespace {

// Blocks of 16 250 frames at 44 100 Hz.
constexpr double kBlockSeconds = 16250.0 / 44100.0;
constexpr std::int64_t kStartMs = 1717236000000;  // 2024-06-01 10:00:00 UTC

}  // namespace

// On an empty queue this returns false and leaves `record` as it was, so the readout can keep
// calling it until false.
bool FakeReadoutSource::TakeBlock(ReadoutRecord& record) {
    if (waiting_.isEmpty()) {
        return false;
    }
    record = waiting_.takeFirst();
    return true;
}

void FakeReadoutSource::Start() {
    running_ = true;
    block_ = 0;
    emit runStarted();
}

void FakeReadoutSource::Stop() {
    running_ = false;
    emit runStopped();
}

// Worked example: the first block after Start has block_ 0, so elapsed is 16250/44100 ≈ 0.3685 s
// and the wall clock is the start plus 368 ms, because the cast truncates 368.48.
void FakeReadoutSource::PublishQuietly(const VectorReading& reading, std::int64_t dropped) {
    ReadoutRecord record;
    record.block = block_;
    record.elapsed = static_cast<double>(block_ + 1) * kBlockSeconds;
    record.wallClockMs = kStartMs + static_cast<std::int64_t>(record.elapsed * 1000.0);
    record.droppedBlocks = dropped;
    record.reading = reading;
    ++block_;
    waiting_.append(record);
}

void FakeReadoutSource::Publish(const VectorReading& reading, std::int64_t dropped) {
    PublishQuietly(reading, dropped);
    emit blocksWaiting();
}

VectorReading MakeReading(std::int32_t mode, std::complex<double> first,
                          std::complex<double> second, double uncertainty, CalibrationState open,
                          CalibrationState shortCircuit, CalibrationState load) {
    VectorReading r;
    r.valid = true;
    r.mode = mode;
    const double frequencies[VECTOR_TONES] = {100.0, 500.0};
    const std::complex<double> z[VECTOR_TONES] = {first, second};
    for (int t = 0; t < VECTOR_TONES; ++t) {
        r.tones[t].frequency = frequencies[t];
        r.tones[t].z = z[t];
        r.tones[t].uncertainty = uncertainty;
        r.tones[t].driveAmplitude = 0.35;
        r.tones[t].senseAmplitude = 0.2;
    }
    r.drive = {0.7, 0.35, false};
    r.sense = {0.4, 0.2, false};
    r.open = open;
    r.shortCircuit = shortCircuit;
    r.load = load;
    // The load check follows the load state: not learnt gives NotLearnt, and any other state gives
    // Ok.
    r.loadCheck = load == CalibrationState::NotLearnt ? LoadCheck::NotLearnt : LoadCheck::Ok;
    r.seriesResistance = 100.0;
    return r;
}
