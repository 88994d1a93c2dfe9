#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>

#include "ui/readout_record.h"

// Hands published blocks from the thread that analyses them to the UI thread, in order and
// without a block lost while the UI thread is busy for up to kCapacity blocks: a single-producer,
// single-consumer ring, and at most one posted notice on its way at a time.
class ReadoutFeed : public QObject {
    Q_OBJECT

  public:
    static constexpr int kCapacity = 128;

    explicit ReadoutFeed(QObject* parent = nullptr);

    // Copies `record` into the ring (or counts it lost when the ring is full) and, unless a
    // notice is already on its way, posts recordsWaiting to the UI thread. Never waits; takes
    // no lock of its own. One producer thread (the input audio thread).
    void Publish(const ReadoutRecord& record);

    // Takes the oldest waiting record; false when none waits. UI thread.
    bool Take(ReadoutRecord& record);

    // Records lost to a full ring since the feed was made. Any thread.
    std::int64_t Lost() const { return lost_.load(std::memory_order_relaxed); }

  signals:
    // Records wait to be taken. UI thread.
    void recordsWaiting();

  private:
    std::array<ReadoutRecord, kCapacity> ring_{};
    std::atomic<std::uint64_t> written_{0};  // advanced by the producer
    std::atomic<std::uint64_t> read_{0};     // advanced by the UI thread
    std::atomic<bool> noticePending_{false};
    std::atomic<std::int64_t> lost_{0};
};
