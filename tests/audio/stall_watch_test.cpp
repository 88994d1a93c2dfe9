// The stall watch on a clock the test moves: a stream that stops is reported once per open,
// one that flows never, and a process that was stopped is not taken for a stalled stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "audio/stall_watch.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace std::chrono_literals;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::chrono::nanoseconds kLimit = 600ms;  // three blocks of 200 ms
constexpr std::int64_t kPoll = 75 * kMs;            // the watch's own poll at that limit

// What happens in one stretch of time.
struct Stretch {
    std::int64_t ms;  // how long
    bool fed;         // buffers come back every 20 ms
    bool running;     // the process runs (the watch looks every poll); false: it is stopped
};

struct StallCase {
    const char* name;
    std::vector<Stretch> stretches;
    int reports;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

const StallCase STALL_CASES[] = {
    {"Flowing", {{5000, true, true}}, 0},
    {"StopsAndStaysSilent", {{1000, true, true}, {3000, false, true}}, 1},
    {"SilentJustUnderTheLimit", {{1000, true, true}, {550, false, true}, {1000, true, true}}, 0},
    {"ProcessStoppedThenFlows", {{1000, true, true}, {5000, false, false}, {2000, true, true}}, 0},
    {"ProcessStoppedBriefly", {{1000, true, true}, {700, false, false}, {2000, true, true}}, 0},
    {"ProcessStoppedThenStreamSilent",
     {{1000, true, true}, {5000, false, false}, {2000, false, true}},
     1},
    {"SilentAfterTheProcessRanAgainButUnderTheLimit",
     {{1000, true, true}, {5000, false, false}, {500, false, true}, {1000, true, true}},
     0},
};

class StallWatchTest : public ::testing::TestWithParam<StallCase> {
  protected:
    void SetUp() override {
        watch.SetHandler([this] { ++reports; });
    }

    // Lets `stretch` pass: feeding every 20 ms and looking every poll as told.
    void Pass(const Stretch& stretch) {
        const std::int64_t end = now + stretch.ms * kMs;
        std::int64_t nextFeed = now, nextCheck = now + kPoll;
        while (now < end) {
            now = std::min({end, nextFeed, nextCheck});
            if (stretch.fed && now == nextFeed) {
                watch.Feed(WaveDirection::Input);
                watch.Feed(WaveDirection::Output);
            }
            if (stretch.running && now == nextCheck) {
                watch.Check();
            }
            nextFeed = now == nextFeed ? now + 20 * kMs : nextFeed;
            nextCheck = now == nextCheck ? now + kPoll : nextCheck;
        }
    }

    std::int64_t now = 1;
    int reports = 0;
    StallWatch watch{[this] { return now; }};
};

TEST_P(StallWatchTest, ReportsOnlyAStreamThatStaysSilentWhileTheProcessRuns) {
    watch.Arm(WaveDirection::Output, kLimit);
    watch.Arm(WaveDirection::Input, kLimit);
    for (const Stretch& stretch : GetParam().stretches) {
        Pass(stretch);
    }
    EXPECT_EQ(reports, GetParam().reports);
}

INSTANTIATE_TEST_SUITE_P(Streams, StallWatchTest, ::testing::ValuesIn(STALL_CASES),
                         qx_test::CaseName());

// One report per open: silence goes on without another until the direction is armed again;
// a disarmed direction is not watched.
TEST(StallWatchArmTest, OneReportPerOpenAndNoneWhenDisarmed) {
    std::int64_t now = 1;
    int reports = 0;
    StallWatch watch([&now] { return now; });
    watch.SetHandler([&reports] { ++reports; });
    const auto silence = [&](int polls) {
        for (int i = 0; i < polls; ++i) {
            now += kPoll;
            watch.Check();
        }
    };
    watch.Arm(WaveDirection::Input, kLimit);
    silence(20);
    EXPECT_EQ(reports, 1);
    silence(20);
    EXPECT_EQ(reports, 1);
    watch.Arm(WaveDirection::Input, kLimit);
    silence(20);
    EXPECT_EQ(reports, 2);
    watch.Disarm(WaveDirection::Input);
    watch.Arm(WaveDirection::Output, kLimit);
    watch.Disarm(WaveDirection::Output);
    silence(20);
    EXPECT_EQ(reports, 2);
}

}  // namespace
