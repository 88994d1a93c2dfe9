#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/duplex_audio.h"
#include "tests/support/captured_messages.h"
#include "tests/support/scripted_wave_system.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void IgnoreBlock(std::int16_t* /*block*/) {}

// Blocks of 8820 frames: 200 ms each, so a stall is three blocks, 600 ms, without buffers.
class StallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        audio.self = &audio;
        audio.bufferBytes = 8820 * 4;
        audio.SetStallHandler([this] {
            if (reports.fetch_add(1) == 0) {
                firstReport.store(Clock::now());
                reportThread.store(std::this_thread::get_id());
            }
        });
    }

    void OpenBoth() {
        ASSERT_EQ(audio.OpenOutput(IgnoreBlock), 1);
        ASSERT_EQ(audio.OpenInput(IgnoreBlock), 1);
    }

    // Gives a buffer back on each direction every 20 ms for `span`.
    void Deliver(Clock::duration span) {
        const Clock::time_point end = Clock::now() + span;
        while (Clock::now() < end) {
            system.GiveBack(WaveDirection::Output);
            system.GiveBack(WaveDirection::Input);
            std::this_thread::sleep_for(20ms);
        }
    }

    std::atomic<int> reports{0};
    std::atomic<Clock::time_point> firstReport{};
    std::atomic<std::thread::id> reportThread{};
    CapturedMessages messages;
    ScriptedWaveSystem system;
    CDuplexAudio audio{system};
};

// A device that stops giving buffers back is reported once, after three block times, on a
// thread other than the one that opened; the next open may report again.
TEST_F(StallTest, DeviceThatStopsDeliveringIsReportedOncePerOpen) {
    OpenBoth();
    Deliver(1000ms);
    EXPECT_EQ(reports.load(), 0) << "buffers flowed";

    const Clock::time_point lastBuffer = Clock::now();
    std::this_thread::sleep_for(1800ms);
    EXPECT_EQ(reports.load(), 1);
    EXPECT_GE(firstReport.load() - lastBuffer, 580ms);
    EXPECT_NE(reportThread.load(), std::this_thread::get_id());

    audio.CloseAll();
    OpenBoth();
    std::this_thread::sleep_for(1800ms);
    EXPECT_EQ(reports.load(), 2);
    audio.CloseAll();
    EXPECT_TRUE(messages.Texts().empty());
}

// Closed directions, and an open that failed, are not watched.
TEST_F(StallTest, ClosedOrFailedDirectionsAreNotReported) {
    OpenBoth();
    audio.CloseAll();
    system.FailNext(ScriptedWaveSystem::Step::Queue, 1);
    ASSERT_EQ(audio.OpenOutput(IgnoreBlock), 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(reports.load(), 0);
}

}  // namespace
