/*
 * Each direction keeps an atomic time of its last returned buffer, which Feed writes without the
 * lock, plus an armed flag, a limit and a resume time under the mutex. Check compares these with
 * the clock under the lock and calls the handler outside it, at most once per Arm. A threaded
 * watch starts its thread on the first Arm; Run calls Check and then sleeps for the shortest poll
 * among the armed directions, woken early by Arm or destruction.
 */
#include "audio/stall_watch.h"

#include <algorithm>
#include <utility>

namespace {

std::size_t IndexOf(WaveDirection direction) {
    return direction == WaveDirection::Output ? 0 : 1;
}

constexpr std::chrono::nanoseconds MIN_POLL = std::chrono::milliseconds(2);
constexpr std::chrono::nanoseconds MAX_POLL = std::chrono::milliseconds(100);

// How often a direction with `limit` is looked at.
std::chrono::nanoseconds PollOf(std::chrono::nanoseconds limit) {
    // A one-second limit polls every 100 ms (125 ms capped to the ceiling), and an 8 ms limit
    // polls every 2 ms (1 ms raised to the floor).
    return std::min(MAX_POLL, std::max(limit / 8, MIN_POLL));
}

}  // namespace

StallWatch::StallWatch() : clock_(&StallWatch::SteadyNow), threaded_(true) {}

StallWatch::StallWatch(Clock clock) : clock_(std::move(clock)), threaded_(false) {}

StallWatch::~StallWatch() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StallWatch::SetHandler(std::function<void()> onStall) {
    std::lock_guard<std::mutex> guard(lock_);
    onStall_ = std::move(onStall);
}

void StallWatch::Arm(WaveDirection direction, std::chrono::nanoseconds limit) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        Watched& w = watched_[IndexOf(direction)];
        const std::int64_t now = clock_();
        w.lastBack.store(now, std::memory_order_relaxed);
        // Setting both times to now gives the freshly armed direction a whole limit before it can
        // count as stalled.
        w.resumed = now;
        w.limit = limit;
        w.armed = true;
        // reported_ is shared, so one report covers both directions until either is armed again.
        reported_ = false;
        lastCheck_ = now;
        if (threaded_ && !thread_.joinable()) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    wake_.notify_all();
}

void StallWatch::Disarm(WaveDirection direction) {
    std::lock_guard<std::mutex> guard(lock_);
    watched_[IndexOf(direction)].armed = false;
}

void StallWatch::Feed(WaveDirection direction) {
    watched_[IndexOf(direction)].lastBack.store(clock_(), std::memory_order_relaxed);
}

std::int64_t StallWatch::SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool StallWatch::Check() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const std::int64_t now = clock_();
        const std::int64_t sinceCheck = now - lastCheck_;
        lastCheck_ = now;
        bool stalled = false;
        for (Watched& w : watched_) {
            if (!w.armed) {
                continue;
            }
            // Four polls missed: this process did not run, so neither could the stream's
            // threads hand on what the card gave back.
            if (sinceCheck > 4 * PollOf(w.limit).count()) {
                // For example, with a 1 s limit the poll is 100 ms, so a gap of more than 400 ms
                // between checks moves resumed to now and the silence counts from there.
                w.resumed = now;
            }
            const std::int64_t since =
                std::max(w.lastBack.load(std::memory_order_relaxed), w.resumed);
            if (now - since > w.limit.count()) {
                stalled = true;
            }
        }
        if (!stalled || reported_) {
            return false;
        }
        reported_ = true;
        // The handler is copied so that it runs without the lock and may itself call methods that
        // take it.
        handler = onStall_;
    }
    if (handler) {
        handler();
    }
    return true;
}

void StallWatch::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!quit_) {
        // The lock is dropped around Check because Check takes it itself.
        lock.unlock();
        Check();
        lock.lock();
        std::chrono::nanoseconds poll = MAX_POLL;
        for (const Watched& w : watched_) {
            if (w.armed) {
                poll = std::min(poll, PollOf(w.limit));
            }
        }
        wake_.wait_for(lock, poll);
    }
}
