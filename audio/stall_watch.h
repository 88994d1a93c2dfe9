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
//
// A process that was stopped (Ctrl-Z, a debugger, a paused machine) finds on waking that every
// stream looks silent since: the watch, seeing that it did not run itself meanwhile (a look
// far later than its polls allow), gives each stream a whole limit from then before its
// silence counts.
class StallWatch {
  public:
    // Now, in nanoseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    // A watch on the steady clock, checking on its own thread.
    StallWatch();
    // A watch on `clock` without a thread: it checks only when Check is called. For tests.
    explicit StallWatch(Clock clock);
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

    // Looks at the watched directions now and calls the handler, on the calling thread, when
    // one has stalled and no report was made since it was armed; whether it reported. The
    // watch's thread, or a test's for a watch without one.
    bool Check();

  private:
    struct Watched {
        std::atomic<std::int64_t> lastBack{0};  // clock_, nanoseconds
        bool armed = false;                     // guarded by lock_
        std::chrono::nanoseconds limit{0};      // guarded by lock_
        std::int64_t resumed = 0;               // when the process last ran again; lock_
    };

    static std::int64_t SteadyNow();
    void Run();

    Clock clock_;
    bool threaded_;
    std::array<Watched, 2> watched_;
    std::mutex lock_;  // guards everything below and the armed flags and limits above
    std::condition_variable wake_;
    std::function<void()> onStall_;
    std::int64_t lastCheck_ = 0;  // clock_ at the last Check, 0 before the first
    bool reported_ = false;
    bool quit_ = false;
    std::thread thread_;
};
