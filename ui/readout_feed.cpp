/*
 * A single-producer, single-consumer ring. Publish fills slots and advances written_, and Take
 * empties them and advances read_. Both counters only grow and index the ring modulo kCapacity.
 */
#include "ui/readout_feed.h"

ReadoutFeed::ReadoutFeed(QObject* parent) : QObject(parent) {}

void ReadoutFeed::Publish(const ReadoutRecord& record) {
    const std::uint64_t w = written_.load(std::memory_order_relaxed);
    // The unsigned difference is the number of waiting records. At 128 the slot at w % kCapacity
    // still holds the oldest record the UI thread has not taken.
    if (w - read_.load(std::memory_order_acquire) >= kCapacity) {
        lost_.fetch_add(1, std::memory_order_relaxed);
    } else {
        ring_[w % kCapacity] = record;
        written_.store(w + 1, std::memory_order_release);
    }
    if (!noticePending_.exchange(true, std::memory_order_acq_rel)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the emit, so a record published meanwhile posts a fresh notice.
                noticePending_.store(false, std::memory_order_release);
                emit recordsWaiting();
            },
            Qt::QueuedConnection);
    }
}

bool ReadoutFeed::Take(ReadoutRecord& record) {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    if (r == written_.load(std::memory_order_acquire)) {
        return false;
    }
    record = ring_[r % kCapacity];
    read_.store(r + 1, std::memory_order_release);
    return true;
}
