#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <memory>
#include <thread>

#include "run/record_ring.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// A record whose every word follows from its number, so that a copy mixing two records shows.
struct Stamped {
    std::array<std::uint64_t, 40> words{};

    static Stamped Of(std::uint64_t number) {
        Stamped s;
        for (std::size_t i = 0; i < s.words.size(); ++i) {
            s.words[i] = number * 1000003u + i;
        }
        return s;
    }
    // The number the record carries, or UINT64_MAX when its words disagree.
    std::uint64_t Number() const {
        const std::uint64_t number = words[0] / 1000003u;
        return *this == Of(number) ? number : UINT64_MAX;
    }
    bool operator==(const Stamped&) const = default;
};

using Ring = RecordRing<Stamped, 8>;

struct ReadCase {
    const char* name;
    int published;
    std::uint64_t asked;
    ReadResult expected;
};

const ReadCase READ_CASES[] = {
    {"NothingPublished", 0, 0, ReadResult::NotYet},
    {"Newest", 20, 19, ReadResult::Ok},
    {"OldestKept", 20, 12, ReadResult::Ok},
    {"JustOverwritten", 20, 11, ReadResult::Overwritten},
    {"LongOverwritten", 20, 0, ReadResult::Overwritten},
    {"NextToCome", 20, 20, ReadResult::NotYet},
    {"FarAhead", 20, 1000, ReadResult::NotYet},
    {"RingNotYetFull", 5, 0, ReadResult::Ok},
};

class RecordRingReadTest : public ::testing::TestWithParam<ReadCase> {};

// The ring keeps exactly the last CAPACITY records and tells the rest apart: gone, or not yet.
TEST_P(RecordRingReadTest, ReportsWhatItHolds) {
    const ReadCase& c = GetParam();
    auto ring = std::make_unique<Ring>();
    for (int n = 0; n < c.published; ++n) {
        ring->Publish(Stamped::Of(static_cast<std::uint64_t>(n)));
    }
    Stamped got;
    EXPECT_EQ(ring->Read(c.asked, got), c.expected);
    if (c.expected == ReadResult::Ok) {
        EXPECT_EQ(got.Number(), c.asked);
    }
    const bool any = ring->Latest(got);
    EXPECT_EQ(any, c.published > 0);
    if (any) {
        EXPECT_EQ(got.Number(), static_cast<std::uint64_t>(c.published - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordRingReadTest, ::testing::ValuesIn(READ_CASES),
                         qx_test::CaseName());

// A reader racing the writer on a small ring gets whole records or a refusal, never a copy
// pieced together from two records, and never one older than it asked for; the writer goes on
// regardless of the reader.
TEST(RecordRingRaceTest, ReaderRacingTheWriterNeverGetsATornRecord) {
    constexpr std::uint64_t kRecords = 1000000;
    auto ring = std::make_unique<Ring>();
    std::atomic<bool> done{false};
    std::uint64_t whole = 0, torn = 0, wrong = 0, refused = 0;
    std::thread reader([&] {
        Stamped got;
        while (!done.load(std::memory_order_acquire)) {
            const std::uint64_t published = ring->Published();
            if (published == 0) {
                continue;
            }
            // The newest and the oldest kept: the oldest is the one the writer overwrites next.
            for (const std::uint64_t asked :
                 {published - 1, published > Ring::CAPACITY ? published - Ring::CAPACITY : 0}) {
                const ReadResult result = ring->Read(asked, got);
                if (result != ReadResult::Ok) {
                    ++refused;
                    continue;
                }
                const std::uint64_t number = got.Number();
                if (number == UINT64_MAX) {
                    ++torn;
                } else if (number != asked) {
                    ++wrong;
                } else {
                    ++whole;
                }
            }
        }
    });
    for (std::uint64_t n = 0; n < kRecords; ++n) {
        ring->Publish(Stamped::Of(n));
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(whole, 0u);
    EXPECT_EQ(ring->Published(), kRecords);
    std::cout << whole << " whole reads, " << refused << " refused while being overwritten\n";
}

}  // namespace
