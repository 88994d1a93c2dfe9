/*
 * Implements the scripted wave system. Each direction keeps its state in a two-slot array, output
 * at 0 and input at 1, under one mutex. The Open, Allocate, Lock, Prepare, Queue, Start, Reset and
 * Close overrides each log a call name and then ask Due whether a scheduled failure is owed before
 * doing their own checks. Open fills a slot and hands out a fresh handle. Queue appends buffers
 * that only GiveBack or Reset take out again, and Close refuses while any remain. Callbacks are
 * copied out under the lock and run after it is released, so a callback may call members that take
 * the mutex without deadlocking. Memory calls delegate to the base WaveSystem, and live blocks are
 * tracked in a set so that a free of an unknown block shows in the log.
 */
#include "tests/support/scripted_wave_system.h"

#include <algorithm>
#include <utility>

namespace {

// Maps a direction to its slot in devices_: output 0, input 1. DirectionOf relies on the same
// layout by comparing a device's address with slot 0.
std::size_t IndexOf(WaveDirection direction) {
    return direction == WaveDirection::Output ? 0 : 1;
}

}  // namespace

// Appends rather than replaces, so several failures can wait on one step; Due serves them in the
// order they were added.
void ScriptedWaveSystem::FailNext(Step step, int skip, int code) {
    std::lock_guard<std::mutex> guard(lock_);
    failures_.push_back({step, skip, code});
}

// Only the first failure scheduled for `step` is looked at. Its skip count is spent one call at a
// time, and only once it is zero is the failure removed and its code returned. Example:
// FailNext(Step::Queue, 2) lets two Queue calls pass and fails the third. A second failure of the
// same step waits until the first is consumed. Must run with lock_ held.
int ScriptedWaveSystem::Due(Step step) {
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->step != step) {
            continue;
        }
        if (it->skip > 0) {
            --it->skip;
            return WAVE_OK;
        }
        const int code = it->code;
        // The code is copied before the erase because the iterator is invalid afterwards.
        failures_.erase(it);
        return code;
    }
    return WAVE_OK;
}

// Only open slots match. A closed slot is reset to Device{}, so a handle kept past Close gives
// nullptr and callers answer WAVE_ERR_BAD_DEVICE, unless a scheduled failure comes first.
ScriptedWaveSystem::Device* ScriptedWaveSystem::Find(WaveDevice handle) {
    for (Device& d : devices_) {
        if (d.open && d.handle == handle) {
            return &d;
        }
    }
    return nullptr;
}

const char* ScriptedWaveSystem::Name(WaveDirection direction) {
    return direction == WaveDirection::Output ? "out" : "in";
}

WaveDirection ScriptedWaveSystem::DirectionOf(const Device& d) const {
    return &d == &devices_[0] ? WaveDirection::Output : WaveDirection::Input;
}

WaveBuffer* ScriptedWaveSystem::GiveBack(WaveDirection direction) {
    WaveBuffer* buffer = nullptr;
    WaveCallback callback = nullptr;
    WaveDevice handle = NO_WAVE_DEVICE;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Device& d = devices_[IndexOf(direction)];
        // Output buffers come back as soon as they are queued, even before Start; input buffers
        // only after Start.
        const bool running = direction == WaveDirection::Output || d.started;
        if (!d.open || !running || d.queued.empty()) {
            return nullptr;
        }
        buffer = d.queued.front();
        d.queued.pop_front();
        // The buffer comes back done and full (bytesDone equals bufferBytes), unlike Reset, which
        // returns buffers with bytesDone 0.
        buffer->flags = (buffer->flags & ~WAVE_BUFFER_QUEUED) | WAVE_BUFFER_DONE;
        buffer->bytesDone = buffer->bufferBytes;
        callback = d.callback;
        handle = d.handle;
    }
    // Runs without the lock, so the callback may queue the buffer again.
    callback(handle, WaveMessage::Done, buffer);
    return buffer;
}

// Does not check that the device is open. A slot never opened or already closed holds a nullptr
// callback, so nothing is sent.
void ScriptedWaveSystem::Send(WaveDirection direction, WaveMessage message, WaveBuffer* buffer) {
    WaveCallback callback = nullptr;
    WaveDevice handle = NO_WAVE_DEVICE;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const Device& d = devices_[IndexOf(direction)];
        callback = d.callback;
        handle = d.handle;
    }
    if (callback != nullptr) {
        callback(handle, message, buffer);
    }
}

// Returns a copy, so the caller can inspect it while other threads keep queueing.
std::vector<WaveBuffer*> ScriptedWaveSystem::Queued(WaveDirection direction) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Device& d = devices_[IndexOf(direction)];
    return {d.queued.begin(), d.queued.end()};
}

bool ScriptedWaveSystem::IsOpen(WaveDirection direction) const {
    std::lock_guard<std::mutex> guard(lock_);
    return devices_[IndexOf(direction)].open;
}

std::size_t ScriptedWaveSystem::LiveMemoryBlocks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return live_.size();
}

std::vector<std::string> ScriptedWaveSystem::Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

void ScriptedWaveSystem::ClearCalls() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

void ScriptedWaveSystem::SetDevices(std::vector<SoundDevice> devices) {
    std::lock_guard<std::mutex> guard(lock_);
    offered_ = std::move(devices);
}

// Logs "devices" and returns a copy of the list given to SetDevices, which is empty until then.
std::vector<SoundDevice> ScriptedWaveSystem::Devices() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("devices");
    return offered_;
}

// One count call per dropped block. It takes no lock of its own.
void ScriptedWaveSystem::DropBlocks(WaveDirection direction, int count) {
    for (int i = 0; i < count; ++i) {
        if (direction == WaveDirection::Input) {
            CountInputOverflow();
        } else {
            CountOutputUnderflow();
        }
    }
}

ScriptedWaveSystem::OpenedAs ScriptedWaveSystem::Opened(WaveDirection direction) const {
    std::lock_guard<std::mutex> guard(lock_);
    return devices_[IndexOf(direction)].openedAs;
}

// Checks in a fixed order: it logs, consumes a scheduled failure, accepts only 16-bit PCM,
// requires a named device to be listed and to take the rate, and requires the slot to be free.
// Every refusal returns before the slot is touched.
int ScriptedWaveSystem::Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
                             WaveCallback callback) {
    WaveDevice handle = NO_WAVE_DEVICE;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The device and the period come from OpenOptions(). The default id skips the device list,
        // so the default device opens even when no devices are offered.
        const SoundDeviceId& named = OpenOptions().device;
        calls_.push_back(std::string("open ") + Name(direction) +
                         (named.IsDefault() ? "" : " " + DeviceLabel(named)));
        if (const int code = Due(Step::Open); code != WAVE_OK) {
            return code;
        }
        if (format.formatTag != WAVE_FORMAT_PCM || format.bitsPerSample != 16) {
            return WAVE_ERR_BAD_FORMAT;
        }
        if (!named.IsDefault()) {
            const SoundDevice* listed = FindDevice(offered_, direction, named);
            if (listed == nullptr) {
                return WAVE_ERR_NO_DEVICE;
            }
            if (!listed->Takes(direction, static_cast<int>(format.samplesPerSecond))) {
                return WAVE_ERR_BAD_FORMAT;
            }
        }
        Device& d = devices_[IndexOf(direction)];
        if (d.open) {
            return WAVE_ERR_IN_USE;
        }
        d = Device{};
        d.open = true;
        // Handles grow from 100 and are never reused: the first Open gives 100 and the next gives
        // 101.
        d.handle = handle = nextHandle_++;
        d.callback = callback;
        d.openedAs = {named, format.samplesPerSecond, OpenOptions().framesPerCallback};
        *device = handle;
    }
    // Sent after *device is set and the lock is released, so the callback can already use the
    // handle.
    callback(handle, WaveMessage::Open, nullptr);
    return WAVE_OK;
}

// The call is logged before a scheduled failure is consumed, so failed calls still appear in
// Calls. A scheduled failure wins over an unknown handle. The base Prepare runs with lock_ held.
int ScriptedWaveSystem::Prepare(WaveDevice device, WaveBuffer* buffer) {
    std::lock_guard<std::mutex> guard(lock_);
    Device* d = Find(device);
    calls_.push_back(std::string("prepare ") + (d != nullptr ? Name(DirectionOf(*d)) : "?"));
    if (const int code = Due(Step::Prepare); code != WAVE_OK) {
        return code;
    }
    if (d == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    return WaveSystem::Prepare(device, buffer);
}

// Always logged as plain "unprepare" and never made to fail here; the handle is not checked before
// the base is called.
int ScriptedWaveSystem::Unprepare(WaveDevice device, WaveBuffer* buffer) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("unprepare");
    return WaveSystem::Unprepare(device, buffer);
}

// Refuses, in this order: a reset device, a buffer not prepared, and a buffer already queued. An
// accepted buffer loses its done flag and joins the end of the queue.
int ScriptedWaveSystem::Queue(WaveDevice device, WaveBuffer* buffer) {
    std::lock_guard<std::mutex> guard(lock_);
    Device* d = Find(device);
    calls_.push_back(std::string("queue ") + (d != nullptr ? Name(DirectionOf(*d)) : "?"));
    if (const int code = Due(Step::Queue); code != WAVE_OK) {
        return code;
    }
    if (d == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    // Only Reset sets stopped, and only a fresh Open of the slot clears it.
    if (d->stopped) {
        return WAVE_ERR_STOPPED;
    }
    if ((buffer->flags & WAVE_BUFFER_PREPARED) == 0) {
        return WAVE_ERR_NOT_PREPARED;
    }
    if ((buffer->flags & WAVE_BUFFER_QUEUED) != 0) {
        return WAVE_ERR_STILL_QUEUED;
    }
    buffer->flags = (buffer->flags & ~WAVE_BUFFER_DONE) | WAVE_BUFFER_QUEUED;
    d->queued.push_back(buffer);
    return WAVE_OK;
}

// Only marks the device started. Queued buffers still come back only through GiveBack.
int ScriptedWaveSystem::Start(WaveDevice device) {
    std::lock_guard<std::mutex> guard(lock_);
    Device* d = Find(device);
    calls_.push_back(std::string("start ") + (d != nullptr ? Name(DirectionOf(*d)) : "?"));
    if (const int code = Due(Step::Start); code != WAVE_OK) {
        return code;
    }
    if (d == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    d->started = true;
    return WAVE_OK;
}

// Marks the device stopped, takes every queued buffer, and marks each done with bytesDone 0
// because nothing was played or recorded. After the lock is released, a Done message goes out for
// each buffer, oldest first. The device stays open, and its queue is now empty, so a following
// Close can succeed.
int ScriptedWaveSystem::Reset(WaveDevice device) {
    std::deque<WaveBuffer*> givenBack;
    WaveCallback callback = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Device* d = Find(device);
        calls_.push_back(std::string("reset ") + (d != nullptr ? Name(DirectionOf(*d)) : "?"));
        if (const int code = Due(Step::Reset); code != WAVE_OK) {
            return code;
        }
        if (d == nullptr) {
            return WAVE_ERR_BAD_DEVICE;
        }
        d->stopped = true;
        d->started = false;
        givenBack.swap(d->queued);
        callback = d->callback;
        for (WaveBuffer* buffer : givenBack) {
            buffer->flags = (buffer->flags & ~WAVE_BUFFER_QUEUED) | WAVE_BUFFER_DONE;
            buffer->bytesDone = 0;
        }
    }
    for (WaveBuffer* buffer : givenBack) {
        callback(device, WaveMessage::Done, buffer);
    }
    return WAVE_OK;
}

// Refuses with WAVE_ERR_STILL_QUEUED while buffers are queued, so a caller must Reset or drain
// with GiveBack first. Clearing the slot makes the handle unfindable, and the Close message goes
// out after the lock is released.
int ScriptedWaveSystem::Close(WaveDevice device) {
    WaveCallback callback = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Device* d = Find(device);
        calls_.push_back(std::string("close ") + (d != nullptr ? Name(DirectionOf(*d)) : "?"));
        if (const int code = Due(Step::Close); code != WAVE_OK) {
            return code;
        }
        if (d == nullptr) {
            return WAVE_ERR_BAD_DEVICE;
        }
        if (!d->queued.empty()) {
            return WAVE_ERR_STILL_QUEUED;
        }
        callback = d->callback;
        *d = Device{};
    }
    callback(device, WaveMessage::Close, nullptr);
    return WAVE_OK;
}

// A scheduled failure gives nullptr without calling the base. Only whole 16-bit samples are
// filled: 7 bytes gives 3 samples, and the last byte is left as the base allocated it.
WaveMemory ScriptedWaveSystem::AllocateMemory(std::size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("allocate");
    if (Due(Step::Allocate) != WAVE_OK) {
        return nullptr;
    }
    WaveMemory memory = WaveSystem::AllocateMemory(bytes);
    if (memory != nullptr) {
        auto* samples = static_cast<std::int16_t*>(memory);
        std::fill(samples, samples + bytes / sizeof(std::int16_t), FRESH_MEMORY_SAMPLE);
        live_.insert(memory);
    }
    return memory;
}

// A scheduled failure gives nullptr. Whether the block is live is not checked here.
std::int16_t* ScriptedWaveSystem::LockMemory(WaveMemory memory) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("lock");
    if (Due(Step::Lock) != WAVE_OK) {
        return nullptr;
    }
    return WaveSystem::LockMemory(memory);
}

// Only a block in live_ reaches the base FreeMemory. An unknown or already freed block is logged
// and left alone, so a double free shows in Calls instead of reaching the base.
void ScriptedWaveSystem::FreeMemory(WaveMemory memory) {
    std::lock_guard<std::mutex> guard(lock_);
    if (live_.erase(memory) == 1) {
        calls_.push_back("free");
        WaveSystem::FreeMemory(memory);
    } else {
        calls_.push_back("free ?");  // not a live block of ours: a fault of the caller
    }
}
