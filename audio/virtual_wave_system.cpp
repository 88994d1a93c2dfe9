/*
 * Simulates a wave system over a VirtualSoundCard with one output handle and one input handle,
 * each backed by a WaveChannel. On each period, a clock thread plays a block from the output
 * channel, passes it through the card, and records the captured block into the input channel.
 * Control calls and the clock share clockLock_, and ControlLock makes the clock yield to waiting
 * control threads between periods. Output runs from its first successful Queue after Open and
 * input from Start. Reset stops a side and gives its buffers back, and Close requires that none
 * are still queued.
 */
#include "audio/virtual_wave_system.h"

#include <algorithm>

namespace {

// Handles are 1 and 2 so that the handle minus one indexes sides_.
constexpr WaveDevice OUTPUT_DEVICE = 1;
constexpr WaveDevice INPUT_DEVICE = 2;
constexpr std::uint16_t CARD_CHANNELS = 2;

std::chrono::nanoseconds PeriodOf(std::size_t frames, int sampleRate) {
    // For example, 16250 frames at 44100 Hz take about 0.368 s, and a zero rate gives 0 s, which
    // the clamp raises to a microsecond.
    const double seconds = sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0;
    // Between a microsecond and a minute, so the conversion stays in range.
    const double bounded = std::clamp(seconds, 1e-6, 60.0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(bounded));
}

}  // namespace

VirtualWaveSystem::VirtualWaveSystem(VirtualSoundCard& card, bool realTime,
                                     std::size_t periodFrames)
    : card_(card),
      realTime_(realTime),
      periodFrames_(std::max<std::size_t>(periodFrames, 1)),
      period_(PeriodOf(periodFrames_, card.SampleRate())),
      played_(CARD_CHANNELS * periodFrames_),
      captured_(CARD_CHANNELS * periodFrames_) {
    clock_ = std::thread([this] { RunClock(); });
}

VirtualWaveSystem::~VirtualWaveSystem() {
    // Each open side is reset first so that Close finds no buffers still queued.
    for (WaveDevice device : {INPUT_DEVICE, OUTPUT_DEVICE}) {
        if (Find(device) != nullptr) {
            Reset(device);
            Close(device);
        }
    }
    {
        std::lock_guard<std::mutex> guard(clockLock_);
        quit_ = true;
    }
    clockWake_.notify_all();
    clock_.join();
}

VirtualWaveSystem::Side* VirtualWaveSystem::Find(WaveDevice device) {
    if (device != OUTPUT_DEVICE && device != INPUT_DEVICE) {
        return nullptr;
    }
    Side& side = sides_[device - 1];
    return side.channel != nullptr ? &side : nullptr;
}

std::unique_lock<std::mutex> VirtualWaveSystem::ControlLock() {
    // While the count is above zero, the clock's wait predicate is false, so the clock releases
    // the lock between periods instead of starting another one ahead of the control call.
    controlWaiting_.fetch_add(1);
    std::unique_lock<std::mutex> lock(clockLock_);
    controlWaiting_.fetch_sub(1);
    return lock;
}

void VirtualWaveSystem::SetRunning(Side& side, bool running) {
    {
        const std::unique_lock<std::mutex> lock = ControlLock();
        side.running = running;
    }
    // Notifying after unlocking makes a waiting clock re-check its predicate at once.
    clockWake_.notify_all();
}

std::vector<SoundDevice> VirtualWaveSystem::Devices() {
    SoundDevice card;
    card.id = {HOST_API, DEVICE_NAME};
    card.inputChannels = CARD_CHANNELS;
    card.outputChannels = CARD_CHANNELS;
    if (IsOfferedSampleRate(card_.SampleRate())) {
        card.inputRates = {card_.SampleRate()};
        card.outputRates = {card_.SampleRate()};
    }
    card.defaultInput = true;
    card.defaultOutput = true;
    return {card};
}

int VirtualWaveSystem::Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
                            WaveCallback callback) {
    const SoundDeviceId& wanted = OpenOptions().device;
    if (!wanted.IsDefault() && !(wanted == SoundDeviceId{HOST_API, DEVICE_NAME})) {
        return WAVE_ERR_NO_DEVICE;
    }
    // Only the card's own format is accepted: 16-bit PCM stereo with four-byte frames at the
    // card's rate. No conversion is done.
    if (format.formatTag != WAVE_FORMAT_PCM || format.bitsPerSample != 16 ||
        format.channels != CARD_CHANNELS || format.blockAlign != 2 * CARD_CHANNELS ||
        format.samplesPerSecond != static_cast<std::uint32_t>(card_.SampleRate())) {
        return WAVE_ERR_BAD_FORMAT;
    }
    const WaveDevice handle = direction == WaveDirection::Output ? OUTPUT_DEVICE : INPUT_DEVICE;
    if (Find(handle) != nullptr) {
        return WAVE_ERR_IN_USE;
    }
    auto channel = std::make_unique<WaveChannel>(handle, callback, format.blockAlign);
    channel->StartDelivery();
    Side& side = sides_[handle - 1];
    {
        const std::unique_lock<std::mutex> lock = ControlLock();
        side.channel = std::move(channel);
        side.running = false;
    }
    // Output starts on its first queued buffer, and input starts only on Start.
    side.startOnQueue.store(direction == WaveDirection::Output);
    *device = handle;
    return WAVE_OK;
}

int VirtualWaveSystem::Queue(WaveDevice device, WaveBuffer* buffer) {
    Side* side = Find(device);
    if (side == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    const int queued = side->channel->Queue(buffer);
    // exchange(false) lets only one successful Queue start the output, however many threads queue.
    if (queued == WAVE_OK && side->startOnQueue.exchange(false)) {
        SetRunning(*side, true);
    }
    return queued;
}

int VirtualWaveSystem::Start(WaveDevice device) {
    Side* side = Find(device);
    if (side == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    if (device == INPUT_DEVICE) {
        SetRunning(*side, true);
    }
    return WAVE_OK;
}

int VirtualWaveSystem::Reset(WaveDevice device) {
    Side* side = Find(device);
    if (side == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    // Clearing startOnQueue first stops a later Queue from restarting a side that was reset.
    side->startOnQueue.store(false);
    SetRunning(*side, false);  // once it returns, the clock no longer touches this side
    side->channel->GiveBackAll();
    return WAVE_OK;
}

int VirtualWaveSystem::Close(WaveDevice device) {
    Side* side = Find(device);
    if (side == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    if (side->channel->HasQueued()) {
        return WAVE_ERR_STILL_QUEUED;
    }
    SetRunning(*side, false);
    side->channel->StopDelivery();
    // The channel is freed under the lock because the clock thread reads the sides only while
    // holding it.
    const std::unique_lock<std::mutex> lock = ControlLock();
    side->channel.reset();
    return WAVE_OK;
}

void VirtualWaveSystem::RunPeriod() {
    Side& out = sides_[0];
    Side& in = sides_[1];
    // An output that is not running plays nothing, so the block is all silence. A short play
    // counts as an underflow, and its missing frames are zeroed below.
    const std::size_t played = out.running ? out.channel->Play(played_.data(), periodFrames_) : 0;
    if (out.running && played < periodFrames_) {
        CountOutputUnderflow();
    }
    // For example, if 10 of 16250 frames are played, samples from index 20 onward are zeroed.
    std::fill(played_.begin() + static_cast<std::ptrdiff_t>(CARD_CHANNELS * played), played_.end(),
              std::int16_t{0});
    card_.Process(played_.data(), captured_.data(), periodFrames_);
    if (in.running && in.channel->Record(captured_.data(), periodFrames_) < periodFrames_) {
        CountInputOverflow();
    }
}

void VirtualWaveSystem::RunClock() {
    using Clock = std::chrono::steady_clock;
    Side& out = sides_[0];
    Side& in = sides_[1];
    std::unique_lock<std::mutex> lock(clockLock_);
    Clock::time_point next = Clock::now();
    while (true) {
        // This is noted before waiting so that after an idle spell the schedule restarts from now
        // instead of rushing through the periods missed while nothing ran.
        const bool wasIdle = !out.running && !in.running;
        clockWake_.wait(lock, [&] {
            return quit_ || (controlWaiting_.load() == 0 && (out.running || in.running));
        });
        if (quit_) {
            break;
        }
        if (wasIdle) {
            next = Clock::now();
        }
        RunPeriod();
        // In real time, or when nothing records, periods are paced by the steady clock. Otherwise
        // the clock runs as fast as the handlers give buffers back.
        if (realTime_ || !in.running) {
            next += period_;
            const Clock::time_point now = Clock::now();
            if (next + period_ < now) {
                next = now;  // far behind: go on from here rather than rush
            }
            // A non-real-time system whose input starts during this wait stops pacing at once.
            clockWake_.wait_until(lock, next, [&] { return quit_ || (!realTime_ && in.running); });
        } else {
            // The handlers refill and requeue before the next period needs the buffers.
            if (out.running) {
                out.channel->WaitDelivered();
            }
            in.channel->WaitDelivered();
        }
    }
}
