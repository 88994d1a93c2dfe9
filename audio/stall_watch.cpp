#include "audio/stall_watch.h"

#include <algorithm>
#include <utility>

namespace {

std::size_t IndexOf(WaveDirection direction) {
    return direction == WaveDirection::Output ? 0 : 1;
}

constexpr std::chrono::nanoseconds MIN_POLL = std::chrono::milliseconds(2);
constexpr std::chrono::nanoseconds MAX_POLL = std::chrono::milliseconds(100);

}  // namespace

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
        w.lastBack.store(Now(), std::memory_order_relaxed);
        w.limit = limit;
        w.armed = true;
        reported_ = false;
        if (!thread_.joinable()) {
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
    watched_[IndexOf(direction)].lastBack.store(Now(), std::memory_order_relaxed);
}

std::int64_t StallWatch::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StallWatch::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!quit_) {
        std::chrono::nanoseconds poll = MAX_POLL;
        bool stalled = false;
        const std::int64_t now = Now();
        for (const Watched& w : watched_) {
            if (!w.armed) {
                continue;
            }
            poll = std::min(poll, std::max(w.limit / 8, MIN_POLL));
            if (now - w.lastBack.load(std::memory_order_relaxed) > w.limit.count()) {
                stalled = true;
            }
        }
        if (stalled && !reported_) {
            reported_ = true;
            const std::function<void()> handler = onStall_;
            lock.unlock();
            if (handler) {
                handler();
            }
            lock.lock();
            continue;
        }
        wake_.wait_for(lock, poll);
    }
}
