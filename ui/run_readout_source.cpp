/*
 * Adapts the dialog's measurement run to the readout interface. Dialog signals mark when blocks
 * are waiting, when a run starts and when it stops. A cursor owned by this source walks the run's
 * published block records, and Restart re-bases all counting at each Start. TakeBlock turns each
 * block record into a readout record: a block number counted from this Start, an elapsed time
 * built from the block length and the dropped blocks, and a wall-clock time anchored at the
 * restart. Load steps, calibration storage and the reverse-input flag pass straight to the run,
 * while Start, Stop and mode requests click the dialog's named buttons.
 */
#include "ui/run_readout_source.h"

#include <QAbstractButton>
#include <QDateTime>

#include <mutex>

#include "audio/stream_choice.h"
#include "audio/wave_system.h"
#include "engine/measure_mode.h"
#include "run/measurement_run.h"
#include "ui/lcr_dialog.h"

RunReadoutSource::RunReadoutSource(CLcrDialog& dialog, std::string calibrationPath)
    : dialog_(dialog),
      run_(dialog.Run()),
      calibrationPath_(std::move(calibrationPath)),
      cursor_(run_) {
    // Readers are told blocks are waiting only after the dialog has refreshed its results, and
    // they then pull records with TakeBlock.
    connect(&dialog, &CLcrDialog::resultsRefreshed, this, &ReadoutSource::blocksWaiting);
    connect(&dialog, &CLcrDialog::measurementStarting, this, [this] {
        // Restart runs before runStarted is emitted, so a listener reacting to runStarted already
        // sees counts based on the new Start.
        Restart();
        emit runStarted();
    });
    connect(&dialog, &CLcrDialog::measurementStopped, this, &ReadoutSource::runStopped);
    Restart();  // a run already going is followed from its next block as if it started now
}

void RunReadoutSource::Restart() {
    // Skipping to the published count means records published before this point are never handed
    // out; the position after the skip becomes block 0.
    cursor_.SkipTo(run_.Published());
    firstOfStart_ = cursor_.Position();
    missedAtStart_ = cursor_.Missed();
    const StreamFormat& format = run_.Format();
    // A rate of 0 or below gives 0 s per block instead of a division by zero, so elapsed times
    // stay 0; for example, 4800 frames at 48000 Hz give 0.1 s.
    blockSeconds_ =
        format.sampleRate > 0 ? static_cast<double>(format.BlockFrames()) / format.sampleRate : 0.0;
    // Wall-clock times of this Start's records are offsets from this moment.
    startWallMs_ = QDateTime::currentMSecsSinceEpoch();
    dropped_ = 0;
}

bool RunReadoutSource::TakeBlock(ReadoutRecord& record) {
    BlockRecord block;
    if (!cursor_.Next(block)) {
        return false;
    }
    // Drops are summed over the whole Start, so each later record's elapsed time includes every
    // gap so far.
    dropped_ += static_cast<std::int64_t>(block.droppedBefore);
    record.block = static_cast<std::int64_t>(block.index - firstOfStart_);
    // Elapsed time is taken at the end of the block: with 0.1 s blocks, block 0 and no drops gives
    // 0.1 s, and block 5 after 2 dropped blocks gives (5 + 1 + 2) × 0.1 = 0.8 s.
    record.elapsed = static_cast<double>(record.block + 1 + dropped_) * blockSeconds_;
    // The millisecond offset is truncated toward zero by the integer cast.
    record.wallClockMs = startWallMs_ + static_cast<std::int64_t>(record.elapsed * 1000.0);
    record.droppedBlocks = dropped_;
    record.reading = block.vector;
    return true;
}

std::int64_t RunReadoutSource::MissedBlocks() const {
    // Misses are reported relative to the cursor's count at the last Restart.
    return static_cast<std::int64_t>(cursor_.Missed() - missedAtStart_);
}

bool RunReadoutSource::Running() const {
    // Any state other than Idle counts as running.
    return run_.State() != RunState::Idle;
}

void RunReadoutSource::BeginLoad(double ohms) {
    run_.BeginLoad(ohms);
}

void RunReadoutSource::EndLoad() {
    run_.EndLoad();
}

void RunReadoutSource::ForgetLoad() {
    run_.ForgetLoad();
}

CalibrationContext RunReadoutSource::StartContext() const {
    CalibrationContext c;
    // With no stream in use, the device names and level keep CalibrationContext's defaults; only
    // the rate, values and reverse flag are filled.
    if (const StreamChoice* choice = run_.StreamInUse()) {
        StreamChoice named = *choice;
        // A default device by its name, so that a new default is told from the old one.
        WaveSystem* system = run_.SoundSystem();
        // The names are replaced only when a sound system is available and at least one side is
        // the default device.
        if (system != nullptr && (named.input.IsDefault() || named.output.IsDefault())) {
            named = WithDefaultDevicesNamed(named, system->Devices());
        }
        c.inputDevice = DeviceLabel(named.input);
        c.outputDevice = DeviceLabel(named.output);
        c.outputLevelDb = choice->outputLevelDb;
    }
    c.sampleRate = run_.Format().sampleRate;
    {
        const DisplayValues& values = dialog_.Values();
        // The lock is held while all three values are copied, so they come from one consistent
        // set.
        std::lock_guard<std::mutex> guard(values.lock);
        c.seriesResistance = values.seriesResistance;
        c.frequencies[0] = values.firstFrequency;
        c.frequencies[1] = values.secondFrequency;
    }
    c.reverseInput = run_.ReverseInput();
    return c;
}

void RunReadoutSource::KeepCalibration(const VectorCalibration& calibration) {
    run_.KeepCalibration(calibration);
}

int RunReadoutSource::ReverseInput() const {
    return run_.ReverseInput();
}

namespace {

// Clicks the dialog's control of that name, as the user would (nothing when it is disabled).
void Press(CLcrDialog& dialog, const char* name) {
    if (auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name))) {
        button->click();
    }
}

}  // namespace

void RunReadoutSource::RequestStart() {
    Press(dialog_, "IDC_START");
}

void RunReadoutSource::RequestStop() {
    Press(dialog_, "IDC_STOP");
}

void RunReadoutSource::RequestMode(std::int32_t mode) {
    // A mode with no button of its own is ignored.
    switch (mode) {
        case MODE_CAL_OPEN:
            Press(dialog_, "IDC_CAL_OPEN");
            break;
        case MODE_CAL_SHORT:
            Press(dialog_, "IDC_CAL_SHORT");
            break;
        case MODE_MEASURE_1:
            Press(dialog_, "IDC_MEASURE_1");
            break;
        case MODE_MEASURE_2:
            Press(dialog_, "IDC_MEASURE_2");
            break;
        default:
            break;
    }
}
