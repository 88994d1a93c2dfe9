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

    // How the modelled card lists itself: the one device, default in both directions.
    static constexpr const char* HOST_API = "QX";
    static constexpr const char* DEVICE_NAME = "Modelled sound card";

    // `realTime` paces the periods at the card's sample rate; otherwise, while the input runs,
    // each period follows as soon as the buffers of the last one have been called back (the
    // output alone is always paced). Control thread.
    VirtualWaveSystem(VirtualSoundCard& card, bool realTime,
                      std::size_t periodFrames = DEFAULT_PERIOD_FRAMES);
    // Stops the clock and closes whatever is still open. Control thread.
    ~VirtualWaveSystem() override;

    VirtualWaveSystem(const VirtualWaveSystem&) = delete;
    VirtualWaveSystem& operator=(const VirtualWaveSystem&) = delete;

    // Opens the card's side of a direction in the card's own format; the default device and
    // the card itself are the only devices there are. Control thread.
    int Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
             WaveCallback callback) override;
    // The card, at its one sample rate. Control thread.
    std::vector<SoundDevice> Devices() override;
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
    // Takes clockLock_ for a control step, announced in controlWaiting_ first so that a clock
    // running unpaced lets it in.
    std::unique_lock<std::mutex> ControlLock();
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
    // Held by the clock for each period; control steps take it (ControlLock) to open, start,
    // stop or close a side.
    std::mutex clockLock_;
    std::condition_variable clockWake_;
    std::atomic<int> controlWaiting_{0};
    bool quit_ = false;  // guarded by clockLock_
    std::thread clock_;
};
