#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/wave_channel.h"
#include "audio/wave_system.h"
#include "sim/virtual_sound_card.h"

// The modelled sound card as a wave system: a clock thread plays each period of queued output
// frames through the card and records what the card captures into the queued input buffers.
// The card's device may be rewired at any time while it runs.
class VirtualWaveSystem : public WaveSystem {
  public:
    static constexpr std::size_t DEFAULT_PERIOD_FRAMES = 16250;

    // `realTime` paces the periods at the card's sample rate; otherwise, while the input runs,
    // each period follows as soon as the buffers of the last one have been called back (the
    // output alone is always paced). Control thread.
    VirtualWaveSystem(VirtualSoundCard& card, bool realTime,
                      std::size_t periodFrames = DEFAULT_PERIOD_FRAMES);
    // Stops the clock and closes whatever is still open. Control thread.
    ~VirtualWaveSystem() override;

    VirtualWaveSystem(const VirtualWaveSystem&) = delete;
    VirtualWaveSystem& operator=(const VirtualWaveSystem&) = delete;

    int Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
             WaveCallback callback) override;
    int Queue(WaveDevice device, WaveBuffer* buffer) override;
    int Start(WaveDevice device) override;
    int Reset(WaveDevice device) override;
    int Close(WaveDevice device) override;

  private:
    // One direction of the card; output is sides_[0], input sides_[1].
    struct Side {
        std::unique_ptr<WaveChannel> channel;   // set and cleared under clockLock_
        bool running = false;                   // guarded by clockLock_
        std::atomic<bool> startOnQueue{false};  // output: the first queued buffer starts it
    };

    Side* Find(WaveDevice device);
    void SetRunning(Side& side, bool running);
    void RunClock();
    void RunPeriod();

    VirtualSoundCard& card_;
    const bool realTime_;
    const std::size_t periodFrames_;
    const std::chrono::nanoseconds period_;
    std::vector<std::int16_t> played_;    // clock thread only
    std::vector<std::int16_t> captured_;  // clock thread only
    std::array<Side, 2> sides_;
    // Held by the clock for each period; control steps take it to start or stop a side, and
    // announce themselves in controlWaiting_ first so that a fast clock lets them in.
    std::mutex clockLock_;
    std::condition_variable clockWake_;
    std::atomic<int> controlWaiting_{0};
    bool quit_ = false;  // guarded by clockLock_
    std::thread clock_;
};
