/*
 * Default behaviour shared by wave back ends: preparing a buffer only toggles
 * WAVE_BUFFER_PREPARED, OpenWith hands its options to the back end's Open through openOptions_,
 * and memory blocks are plain heap blocks tracked in live_ so that the destructor can free any
 * left behind.
 */
#include "audio/wave_system.h"

#include <new>

int WaveSystem::Prepare(WaveDevice /*device*/, WaveBuffer* buffer) {
    // Refuses a buffer without data or bytes.
    if (buffer == nullptr || buffer->data == nullptr || buffer->bufferBytes == 0) {
        return WAVE_ERR_FAILED;
    }
    buffer->flags |= WAVE_BUFFER_PREPARED;
    return WAVE_OK;
}

int WaveSystem::Unprepare(WaveDevice /*device*/, WaveBuffer* buffer) {
    if (buffer == nullptr) {
        return WAVE_ERR_FAILED;
    }
    if ((buffer->flags & WAVE_BUFFER_QUEUED) != 0) {
        return WAVE_ERR_STILL_QUEUED;
    }
    buffer->flags &= ~WAVE_BUFFER_PREPARED;
    return WAVE_OK;
}

int WaveSystem::OpenWith(WaveDirection direction, const WaveOpenOptions& options,
                         WaveDevice* device, const WaveFormat& format, WaveCallback callback) {
    openOptions_ = options;
    const int result = Open(direction, device, format, callback);
    // Restored at once, so a later plain Open sees default options.
    openOptions_ = WaveOpenOptions{};
    return result;
}

std::vector<SoundDevice> WaveSystem::Devices() {
    return {};
}

std::uint64_t WaveSystem::InputOverflows() const {
    return inputOverflows_.load(std::memory_order_relaxed);
}

std::uint64_t WaveSystem::OutputUnderflows() const {
    return outputUnderflows_.load(std::memory_order_relaxed);
}

WaveSystem::~WaveSystem() {
    for (WaveMemory memory : live_) {
        ::operator delete(memory);
    }
}

WaveMemory WaveSystem::AllocateMemory(std::size_t bytes) {
    // nothrow makes a failed allocation return nullptr rather than throw.
    WaveMemory memory = ::operator new(bytes, std::nothrow);
    if (memory != nullptr) {
        std::lock_guard<std::mutex> guard(memoryLock_);
        live_.insert(memory);
    }
    return memory;
}

std::int16_t* WaveSystem::LockMemory(WaveMemory memory) {
    return static_cast<std::int16_t*>(memory);
}

void WaveSystem::FreeMemory(WaveMemory memory) {
    std::lock_guard<std::mutex> guard(memoryLock_);
    // Only a block still tracked is freed, so a second free or a foreign pointer is ignored.
    if (live_.erase(memory) == 1) {
        ::operator delete(memory);
    }
}
