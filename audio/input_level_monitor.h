#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/sound_device.h"
#include "audio/wave_system.h"
#include "engine/input_levels.h"

// Measures the levels of both inputs of a device for a level meter, on an input of its own
// apart from the measurement's stream, in short blocks (about 20 a second at 44 100 Hz). The
// owner starts and stops it on the control thread and pulls the latest levels on a timer; the
// wave system's thread measures each block and queues it again.
class InputLevelMonitor {
  public:
    static constexpr std::uint32_t BLOCK_FRAMES = 2048;
    static constexpr int BUFFER_COUNT = 4;

    // The latest block's levels and how many blocks were measured since Start.
    struct Reading {
        StereoLevels levels;
        std::uint64_t blocks = 0;
    };

    // Opens nothing yet. Control thread.
    explicit InputLevelMonitor(WaveSystem& system);
    // Stops. Control thread.
    ~InputLevelMonitor();

    InputLevelMonitor(const InputLevelMonitor&) = delete;
    InputLevelMonitor& operator=(const InputLevelMonitor&) = delete;

    // Opens `device` (the default id: the default input) as 16-bit stereo at `sampleRate` and
    // starts measuring; a running monitor is stopped first. WAVE_OK, or the error of the step
    // that failed with nothing left open. Control thread.
    int Start(const SoundDeviceId& device, int sampleRate);

    // Stops recording and closes the input; does nothing when stopped. Control thread.
    void Stop();

    // Whether an input is open. Control thread.
    bool Running() const { return device_.load() != NO_WAVE_DEVICE; }

    // The levels measured last. Any thread; lock-free.
    Reading Latest() const;

  private:
    // A buffer with its owner: the callback finds the monitor from the buffer it is given.
    struct Slot {
        WaveBuffer header;
        InputLevelMonitor* owner;
    };

    static void Callback(WaveDevice device, WaveMessage message, WaveBuffer* buffer);
    void OnBlock(WaveBuffer& buffer);  // the wave system's thread
    void Release();                    // control thread

    WaveSystem& system_;
    std::atomic<WaveDevice> device_{NO_WAVE_DEVICE};
    std::atomic<bool> measuring_{false};  // false from the start of Stop on
    std::array<Slot, BUFFER_COUNT> slots_{};
    std::array<WaveMemory, BUFFER_COUNT> memory_{};
    std::atomic<double> leftPeak_{0.0}, leftRms_{0.0}, rightPeak_{0.0}, rightRms_{0.0};
    std::atomic<std::uint64_t> blocks_{0};
};
