#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// What a reader got for the record it asked for.
enum class ReadResult : std::int32_t {
    Ok = 0,       // the record was copied out whole
    NotYet,       // not published yet
    Overwritten,  // published, but a later record has taken (or is taking) its slot
};

// The last `Capacity` records of one writer, for any number of readers. The writer never waits
// and allocates nothing: each slot carries a sequence number that is odd while the slot is being
// written, and its record is held in atomic words, so a reader that races the writer sees a
// changed sequence number and reports the record overwritten instead of returning a torn copy.
// Records are numbered from 0 in the order published.
template <typename Record, std::size_t Capacity>
class RecordRing {
    static_assert(std::is_trivially_copyable_v<Record>, "records are copied as bytes");
    static_assert(Capacity > 0);
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

  public:
    static constexpr std::size_t CAPACITY = Capacity;

    // Stores `record` as number Published() and then counts it. The one writer thread; never
    // waits.
    void Publish(const Record& record) {
        const std::uint64_t number = published_.load(std::memory_order_relaxed);
        Slot& slot = slots_[number % Capacity];
        Words staged{};
        std::memcpy(staged.data(), &record, sizeof(Record));
        const std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
        slot.sequence.store(sequence + 1, std::memory_order_relaxed);
        // A reader that sees any word below also sees the odd sequence number.
        std::atomic_thread_fence(std::memory_order_release);
        slot.number.store(number, std::memory_order_relaxed);
        for (std::size_t i = 0; i < WORDS; ++i) {
            slot.words[i].store(staged[i], std::memory_order_relaxed);
        }
        slot.sequence.store(sequence + 2, std::memory_order_release);
        published_.store(number + 1, std::memory_order_release);
    }

    // Records published so far. Any thread.
    std::uint64_t Published() const { return published_.load(std::memory_order_acquire); }

    // Copies record `number` into `record` when it is still held. Any thread; never waits.
    ReadResult Read(std::uint64_t number, Record& record) const {
        if (number >= Published()) {
            return ReadResult::NotYet;
        }
        const Slot& slot = slots_[number % Capacity];
        const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) {
            return ReadResult::Overwritten;  // the writer is filling the slot with a later one
        }
        Words staged{};
        const std::uint64_t held = slot.number.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < WORDS; ++i) {
            staged[i] = slot.words[i].load(std::memory_order_relaxed);
        }
        // The words were read before the sequence number is looked at again.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before || held != number) {
            return ReadResult::Overwritten;
        }
        // Trivially copyable: its bytes are the record.
        std::memcpy(static_cast<void*>(&record), staged.data(), sizeof(Record));
        return ReadResult::Ok;
    }

    // Copies the newest record into `record`; false before the first. Any thread; never waits.
    bool Latest(Record& record) const {
        // The newest may be overwritten while it is read only when the writer has gone round
        // the whole ring meanwhile; then try the one that is newest now.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::uint64_t published = Published();
            if (published == 0) {
                return false;
            }
            if (Read(published - 1, record) == ReadResult::Ok) {
                return true;
            }
        }
        return false;
    }

  private:
    static constexpr std::size_t WORDS = (sizeof(Record) + 7) / 8;
    using Words = std::array<std::uint64_t, WORDS>;

    struct Slot {
        std::atomic<std::uint64_t> sequence{0};
        std::atomic<std::uint64_t> number{0};
        std::array<std::atomic<std::uint64_t>, WORDS> words{};
    };

    std::array<Slot, Capacity> slots_{};
    std::atomic<std::uint64_t> published_{0};
};
