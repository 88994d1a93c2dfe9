// The whole measurement as a user makes it, through the run, on the modelled card in its own
// time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "audio/duplex_audio.h"
#include "audio/virtual_wave_system.h"
#include "engine/measurement_state.h"
#include "run/measurement_run.h"
#include "sim/virtual_sound_card.h"
#include "tests/support/captured_messages.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the blocks a run publishes; the count grows on the input's stream thread.
class BlockCounter {
  public:
    void Count() { count_.fetch_add(1); }

    // Waits until `blocks` more blocks have been published; false after 30 s.
    bool WaitFor(int blocks) const {
        const int target = count_.load() + blocks;
        const Clock::time_point deadline = Clock::now() + 30s;
        while (count_.load() < target && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return count_.load() >= target;
    }

  private:
    std::atomic<int> count_{0};
};

struct SequenceCase {
    const char* name;
    DeviceUnderTest component;
    int sampleRate;
    MeasureMode mode;
    double resistance;   // ohm
    double inductance;   // mH, 0 when not checked
    double capacitance;  // uF, 0 when not checked
};

const SequenceCase SEQUENCE_CASES[] = {
    {"CoilSecondMethod", DeviceUnderTest::SeriesRL(5.0, 10e-3), 44100, MODE_MEASURE_2, 5.0, 10.0,
     0.0},
    {"CapacitorSecondMethod", DeviceUnderTest::SeriesRC(2.0, 100e-6), 44100, MODE_MEASURE_2, 2.0,
     0.0, 100.0},
    // The chosen rate reaches the card's format, the generator and the resonators.
    {"CoilSecondMethodAt96000", DeviceUnderTest::SeriesRL(5.0, 10e-3), 96000, MODE_MEASURE_2, 5.0,
     10.0, 0.0},
};

class VirtualSequenceTest : public ::testing::TestWithParam<SequenceCase> {
  protected:
    void TearDown() override { ResetMeasurementState(); }
};

// Start with open leads and calibrate, short the leads and calibrate, connect the component
// and measure, all without stopping the streams.
TEST_P(VirtualSequenceTest, MeasuresTheComponentAfterOpenAndShortCalibration) {
    const SequenceCase& c = GetParam();
    CardImperfections imperfections;
    imperfections.gainMismatchDb = 0.0864;  // 1 %
    imperfections.crosstalkDb = -80.0;
    imperfections.latencyFrames = 1000;
    VirtualSoundCard card(100.0, c.sampleRate, imperfections);
    card.SetDevice(DeviceUnderTest::Open());

    CapturedMessages messages;
    ResetMeasurementState();
    DisplayValues display;
    BlockCounter blocks;
    VirtualWaveSystem system(card, false);
    CDuplexAudio audio(system);
    audio.self = &audio;
    MeasurementRun run(audio, {[&blocks] { blocks.Count(); }, {}}, &display);
    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}, {{}, {}, c.sampleRate}),
              StartResult::Started);

    ASSERT_TRUE(blocks.WaitFor(12));
    run.SelectMode(MODE_CAL_SHORT);
    card.SetDevice(DeviceUnderTest::Short());
    ASSERT_TRUE(blocks.WaitFor(30));
    BlockRecord lastShort;
    ASSERT_TRUE(run.Latest(lastShort));
    run.SelectMode(c.mode);
    card.SetDevice(c.component);
    ASSERT_TRUE(blocks.WaitFor(20));
    run.Stop();

    EXPECT_EQ(lastShort.mode, MODE_CAL_SHORT);
    EXPECT_LT(std::fabs(lastShort.errValue), 100.0) << "short calibration balanced";
    std::lock_guard<std::mutex> guard(display.lock);
    EXPECT_NEAR(display.resistance, c.resistance, 0.02 * c.resistance);
    if (c.inductance > 0.0) {
        EXPECT_NEAR(display.inductance, c.inductance, 0.02 * c.inductance);
    }
    if (c.capacitance > 0.0) {
        EXPECT_NEAR(display.capacitance, c.capacitance, 0.02 * c.capacitance);
    }
    EXPECT_TRUE(messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Components, VirtualSequenceTest, ::testing::ValuesIn(SEQUENCE_CASES),
                         qx_test::CaseName());

}  // namespace
