#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/wave_system.h"

// A wave system for tests: every step can be made to fail on demand, buffers come back only
// when the test gives them back, and every call is logged. It offers the devices the test
// lists (none by default) and opens a named one only when it is listed and takes the rate.
// Callbacks run on the calling thread.
class ScriptedWaveSystem : public WaveSystem {
  public:
    // The steps that FailNext can make fail.
    enum class Step { Open, Allocate, Lock, Prepare, Queue, Start, Reset, Close };

    ScriptedWaveSystem() = default;

    // Makes the call of `step` that follows `skip` further calls fail with `code` (nullptr
    // memory for Allocate and Lock). Any thread.
    void FailNext(Step step, int skip = 0, int code = WAVE_ERR_FAILED);

    // Gives the oldest queued buffer of a direction back through its callback; the buffer, or
    // nullptr when none is queued or the direction has not started. The calling thread.
    WaveBuffer* GiveBack(WaveDirection direction);

    // Sets the devices that Devices lists and OpenWith may name. Any thread.
    void SetDevices(std::vector<SoundDevice> devices);

    // Counts `count` dropped blocks of a direction, as a host reports overflows (input) and
    // underflows (output). Any thread.
    void DropBlocks(WaveDirection direction, int count);

    // What the open device of a direction was opened as: the device named (the default id for
    // the default device), the rate and the period asked for; default values while it is
    // closed. Any thread.
    struct OpenedAs {
        SoundDeviceId device;
        std::uint32_t sampleRate = 0;
        std::uint32_t framesPerCallback = 0;
    };
    OpenedAs Opened(WaveDirection direction) const;

    // Sends any message with any buffer to a direction's callback. The calling thread.
    void Send(WaveDirection direction, WaveMessage message, WaveBuffer* buffer);

    // Buffers queued on a direction, oldest first. Any thread.
    std::vector<WaveBuffer*> Queued(WaveDirection direction) const;

    // True while a direction's device is open. Any thread.
    bool IsOpen(WaveDirection direction) const;

    // Memory blocks allocated and not yet freed. Any thread.
    std::size_t LiveMemoryBlocks() const;

    // Every call so far, such as "open out", "queue in", "reset out", "free"; "free ?" is a
    // free of a block that is not live. Any thread.
    std::vector<std::string> Calls() const;

    // Forgets the calls so far. Any thread.
    void ClearCalls();

    int Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
             WaveCallback callback) override;
    std::vector<SoundDevice> Devices() override;
    int Prepare(WaveDevice device, WaveBuffer* buffer) override;
    int Unprepare(WaveDevice device, WaveBuffer* buffer) override;
    int Queue(WaveDevice device, WaveBuffer* buffer) override;
    int Start(WaveDevice device) override;
    int Reset(WaveDevice device) override;
    int Close(WaveDevice device) override;
    WaveMemory AllocateMemory(std::size_t bytes) override;
    std::int16_t* LockMemory(WaveMemory memory) override;
    void FreeMemory(WaveMemory memory) override;

    // What a fresh memory block holds, so that a buffer left unwritten shows.
    static constexpr std::int16_t FRESH_MEMORY_SAMPLE = 0x5A5A;

  private:
    struct Device {
        bool open = false;
        bool started = false;
        bool stopped = false;  // reset: takes no more buffers
        WaveDevice handle = NO_WAVE_DEVICE;
        WaveCallback callback = nullptr;
        std::deque<WaveBuffer*> queued;
        OpenedAs openedAs;
    };
    struct Failure {
        Step step;
        int skip;
        int code;
    };

    // Consumes a scheduled failure of `step`; WAVE_OK when none is due. Lock held.
    int Due(Step step);
    Device* Find(WaveDevice handle);  // Lock held.
    static const char* Name(WaveDirection direction);
    WaveDirection DirectionOf(const Device& d) const;

    mutable std::mutex lock_;  // guards everything below; callbacks run without it
    std::array<Device, 2> devices_;
    WaveDevice nextHandle_ = 100;
    std::vector<Failure> failures_;
    std::set<WaveMemory> live_;
    std::vector<std::string> calls_;
    std::vector<SoundDevice> offered_;
};
