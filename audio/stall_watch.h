#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/wave_system.h"

// Watches the open directions of a stream and reports, once per open, when one of them has
// given no buffer back for longer than its limit. Reports come on the watch's own thread.
class StallWatch {
  public:
    StallWatch() = default;
    ~StallWatch();

    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // Sets what a stall report calls; empty for none. Any thread.
    void SetHandler(std::function<void()> onStall);

    // Starts watching a direction that has just opened, and allows one more report. Control
    // thread.
    void Arm(WaveDirection direction, std::chrono::nanoseconds limit);

    // Stops watching a direction. Control thread.
    void Disarm(WaveDirection direction);

    // Notes that a buffer came back. The direction's stream thread; lock-free.
    void Feed(WaveDirection direction);

  private:
    struct Watched {
        std::atomic<std::int64_t> lastBack{0};  // steady clock, nanoseconds
        bool armed = false;                     // guarded by lock_
        std::chrono::nanoseconds limit{0};      // guarded by lock_
    };

    static std::int64_t Now();
    void Run();

    std::array<Watched, 2> watched_;
    std::mutex lock_;  // guards everything below and the armed flags and limits above
    std::condition_variable wake_;
    std::function<void()> onStall_;
    bool reported_ = false;
    bool quit_ = false;
    std::thread thread_;
};
