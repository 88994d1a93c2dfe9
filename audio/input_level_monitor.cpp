/*
 * Measures levels on a separate 16-bit stereo input whose four buffers of 2048 frames stay queued.
 * Start resets the levels, opens the device with a static callback, then allocates, prepares and
 * queues each slot and starts capture, stopping everything at the first failure. The callback
 * recovers the monitor from the slot that heads each buffer, measures the filled part, publishes
 * the four levels through atomics and queues the buffer again. Stop clears measuring first, so
 * blocks given back during the reset are neither measured nor queued.
 */
#include "audio/input_level_monitor.h"

#include <cstddef>
#include <limits>
#include <type_traits>

InputLevelMonitor::InputLevelMonitor(WaveSystem& system) : system_(system) {}

InputLevelMonitor::~InputLevelMonitor() {
    Stop();
}

int InputLevelMonitor::Start(const SoundDeviceId& device, int sampleRate) {
    Stop();
    // Minus infinity reads as silence until a block arrives, and blocks_ at 0 tells a reader that
    // none has been measured.
    const double silence = -std::numeric_limits<double>::infinity();
    for (std::atomic<double>* level : {&leftPeak_, &leftRms_, &rightPeak_, &rightRms_}) {
        level->store(silence);
    }
    blocks_.store(0);

    WaveFormat format;
    format.formatTag = WAVE_FORMAT_PCM;
    format.channels = 2;
    format.samplesPerSecond = static_cast<std::uint32_t>(sampleRate);
    // Four bytes a frame, two channels of two bytes: 176 400 bytes a second at 44 100 Hz.
    format.averageBytesPerSecond = format.samplesPerSecond * 4;
    format.blockAlign = 4;
    format.bitsPerSample = 16;
    WaveOpenOptions options;
    options.device = device;
    options.framesPerCallback = BLOCK_FRAMES;
    WaveDevice opened = NO_WAVE_DEVICE;
    if (const int result = system_.OpenWith(WaveDirection::Input, options, &opened, format,
                                            &InputLevelMonitor::Callback);
        result != WAVE_OK) {
        return result;
    }
    // Stored before any buffer is queued, so OnBlock queues on this device and a failing step's
    // Stop finds it open.
    device_.store(opened);
    measuring_.store(true);
    // 2048 frames × 4 bytes = 8192 bytes a buffer.
    constexpr std::uint32_t bytes = BLOCK_FRAMES * 4;
    int result = WAVE_OK;
    for (std::size_t i = 0; i < slots_.size() && result == WAVE_OK; ++i) {
        memory_[i] = system_.AllocateMemory(bytes);
        std::int16_t* data = memory_[i] != nullptr ? system_.LockMemory(memory_[i]) : nullptr;
        if (data == nullptr) {
            result = WAVE_ERR_FAILED;
            break;
        }
        slots_[i].header = WaveBuffer{data, bytes, 0, 0};
        slots_[i].owner = this;
        result = system_.Prepare(opened, &slots_[i].header);
        if (result == WAVE_OK) {
            result = system_.Queue(opened, &slots_[i].header);
        }
    }
    if (result == WAVE_OK) {
        result = system_.Start(opened);
    }
    if (result != WAVE_OK) {
        Stop();
    }
    return result;
}

void InputLevelMonitor::Stop() {
    const WaveDevice device = device_.load();
    if (device == NO_WAVE_DEVICE) {
        return;
    }
    measuring_.store(false);
    // A failed reset skips the close.
    if (system_.Reset(device) != WAVE_OK || system_.Close(device) != WAVE_OK) {
        // The device may still hold the buffers: their memory stays with the wave system.
        memory_.fill(nullptr);
    } else {
        Release();
    }
    // Cleared only after Release, which unprepares with the handle still stored.
    device_.store(NO_WAVE_DEVICE);
}

void InputLevelMonitor::Release() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if ((slots_[i].header.flags & WAVE_BUFFER_PREPARED) != 0) {
            system_.Unprepare(device_.load(), &slots_[i].header);
        }
        if (memory_[i] != nullptr) {
            system_.FreeMemory(memory_[i]);
            memory_[i] = nullptr;
        }
        slots_[i] = Slot{};
    }
}

InputLevelMonitor::Reading InputLevelMonitor::Latest() const {
    Reading reading;
    reading.levels = {{leftPeak_.load(), leftRms_.load()}, {rightPeak_.load(), rightRms_.load()}};
    reading.blocks = blocks_.load();
    return reading;
}

void InputLevelMonitor::Callback(WaveDevice /*device*/, WaveMessage message, WaveBuffer* buffer) {
    // The cast in this callback relies on header sitting at offset zero of a standard-layout Slot.
    static_assert(std::is_standard_layout_v<Slot> && offsetof(Slot, header) == 0);
    if (message != WaveMessage::Done || buffer == nullptr) {
        return;
    }
    // Only the monitor's own buffers are queued on its device: each is the head of its slot.
    Slot* slot = reinterpret_cast<Slot*>(buffer);
    slot->owner->OnBlock(*buffer);
}

void InputLevelMonitor::OnBlock(WaveBuffer& buffer) {
    if (!measuring_.load()) {
        return;  // given back by Stop, partly filled
    }
    // Only bytesDone counts: 8192 bytes give 2048 frames. An empty block is not measured but is
    // still queued.
    const std::size_t frames = buffer.bytesDone / 4;
    if (frames > 0) {
        const StereoLevels levels = MeasureStereoLevels(buffer.data, frames);
        leftPeak_.store(levels.left.peakDbfs);
        leftRms_.store(levels.left.rmsDbfs);
        rightPeak_.store(levels.right.peakDbfs);
        rightRms_.store(levels.right.rmsDbfs);
        blocks_.fetch_add(1);
    }
    system_.Queue(device_.load(), &buffer);
}
