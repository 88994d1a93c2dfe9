// What a run publishes for each block: in order, with the mode and swap both analyses used, the
// same as offline, and never waiting for a listener.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/duplex_audio.h"
#include "audio/virtual_wave_system.h"
#include "engine/block_analysis.h"
#include "engine/measurement_state.h"
#include "run/block_cursor.h"
#include "run/measurement_run.h"
#include "sim/virtual_sound_card.h"
#include "tests/support/captured_messages.h"
#include "tests/support/scripted_wave_system.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Block = std::vector<std::int16_t>;

// One block of the input thread on the scripted wave system: the queued output played through
// `card` into the queued input buffer, a copy of the capture kept, both buffers given back.
bool Deliver(ScriptedWaveSystem& wave, VirtualSoundCard& card, std::vector<Block>& captured) {
    const auto played = wave.Queued(WaveDirection::Output);
    const auto recorded = wave.Queued(WaveDirection::Input);
    if (played.empty() || recorded.empty()) {
        return false;
    }
    const std::size_t frames = played.front()->bufferBytes / 4;
    card.Process(played.front()->data, recorded.front()->data, frames);
    captured.emplace_back(recorded.front()->data, recorded.front()->data + 2 * frames);
    return wave.GiveBack(WaveDirection::Output) != nullptr &&
           wave.GiveBack(WaveDirection::Input) != nullptr;
}

// The result fields as the display record held them when the block's notice came.
struct Notice {
    std::uint64_t latest;  // index of the newest record at that moment
    double resistance, inductance, capacitance, errValue;
};

struct Stage {
    DeviceUnderTest leads;
    MeasureMode mode;
    int reverse;
    int blocks;
};

class BlockRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMeasurementState(); }
    void TearDown() override { ResetMeasurementState(); }
    CapturedMessages messages;
};

// A user's run, stage by stage: every block is published before its notice, in order, under
// the mode and swap chosen before it, with the values the display record shows; the same
// blocks analysed offline give the same records to the last bit.
TEST_F(BlockRecordsTest, RecordsFollowTheBlocksWithTheirModesAndMatchOfflineAnalysis) {
    ScriptedWaveSystem wave;
    CDuplexAudio audio(wave);
    audio.self = &audio;
    VirtualSoundCard card(100.0, 44100);
    DisplayValues display;
    std::vector<Notice> notices;
    MeasurementRun* live = nullptr;
    MeasurementRun run(audio,
                       {[&] {
                            BlockRecord latest;
                            EXPECT_TRUE(live->Latest(latest));
                            std::lock_guard<std::mutex> guard(display.lock);
                            notices.push_back({latest.index, display.resistance, display.inductance,
                                               display.capacitance, display.errValue});
                        },
                        {}},
                       &display);
    live = &run;
    BlockCursor cursor(run);

    const DeviceUnderTest coil = DeviceUnderTest::SeriesRL(5.0, 10e-3);
    const Stage stages[] = {
        {DeviceUnderTest::Open(), MODE_CAL_OPEN, 0, 8},
        {DeviceUnderTest::Short(), MODE_CAL_SHORT, 0, 20},
        {coil, MODE_MEASURE_1, 0, 3},
        {coil, MODE_MEASURE_2, 0, 3},
        {coil, MODE_MEASURE_2, 1, 2},
    };
    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
    std::vector<Block> captured;
    std::vector<const Stage*> stageOf;
    for (const Stage& stage : stages) {
        run.SelectMode(stage.mode);
        run.SetReverseInput(stage.reverse);
        card.SetDevice(stage.leads);
        for (int i = 0; i < stage.blocks; ++i) {
            ASSERT_TRUE(Deliver(wave, card, captured));
            stageOf.push_back(&stage);
        }
    }
    EXPECT_EQ(measurementState.mode.load(), MODE_MEASURE_2);
    EXPECT_EQ(measurementState.reverseInput.load(), 1);
    run.Stop();

    ASSERT_EQ(notices.size(), captured.size());
    std::vector<BlockRecord> records;
    for (BlockRecord record; cursor.Next(record);) {
        records.push_back(record);
    }
    ASSERT_EQ(records.size(), captured.size());
    EXPECT_EQ(cursor.Missed(), 0u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const BlockRecord& r = records[i];
        EXPECT_EQ(notices[i].latest, i);
        EXPECT_EQ(r.index, i);
        EXPECT_EQ(r.start, 1u);
        EXPECT_EQ(r.mode, stageOf[i]->mode);
        EXPECT_EQ(r.vector.mode, stageOf[i]->mode);
        EXPECT_EQ(r.reverseInput, stageOf[i]->reverse);
        EXPECT_EQ(r.resistance, notices[i].resistance);
        EXPECT_EQ(r.inductance, notices[i].inductance);
        EXPECT_EQ(r.capacitance, notices[i].capacitance);
        EXPECT_EQ(r.errValue, notices[i].errValue);
    }
    const BlockRecord& coilRead = records[records.size() - 3];  // before the swap
    EXPECT_NEAR(coilRead.resistance, 5.0, 0.5) << "the coil was read";
    EXPECT_NEAR(coilRead.inductance, 10.0, 0.5);

    ResetMeasurementState();
    MeasurementRun offline;
    ASSERT_EQ(offline.StartOffline({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
    for (std::size_t i = 0; i < captured.size(); ++i) {
        SCOPED_TRACE(i);
        offline.SelectMode(stageOf[i]->mode);
        offline.SetReverseInput(stageOf[i]->reverse);
        const BlockRecord r = offline.AnalyseBlock(captured[i].data());
        EXPECT_EQ(r.index, i);
        EXPECT_EQ(r.mode, records[i].mode);
        EXPECT_EQ(r.resistance, records[i].resistance);
        EXPECT_EQ(r.inductance, records[i].inductance);
        EXPECT_EQ(r.capacitance, records[i].capacitance);
        EXPECT_EQ(r.errValue, records[i].errValue);
    }
    EXPECT_TRUE(messages.Texts().empty());
}

// Modes chosen as fast as the control thread can while blocks flow on the modelled card's own
// thread: each block's record names the mode the specified analysis used (a measure mode shows
// the Err overflow, calibrating short on shorted leads a small Err) and gave the vector
// analysis.
TEST_F(BlockRecordsTest, ModeChosenWhileBlocksFlowIsTheModeOfBothAnalyses) {
    VirtualSoundCard card(100.0, 44100);
    card.SetDevice(DeviceUnderTest::Short());
    VirtualWaveSystem system(card, false);
    CDuplexAudio audio(system);
    audio.self = &audio;
    MeasurementRun run(audio);
    BlockCursor cursor(run);
    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_SHORT, 0}), StartResult::Started);

    constexpr std::uint64_t kBlocks = 120;
    int seen[2] = {0, 0};
    bool measure = false;
    const Clock::time_point deadline = Clock::now() + 60s;
    while (cursor.Position() < kBlocks && Clock::now() < deadline) {
        measure = !measure;
        run.SelectMode(measure ? MODE_MEASURE_1 : MODE_CAL_SHORT);
        for (BlockRecord r; cursor.Next(r);) {
            ASSERT_TRUE(r.mode == MODE_MEASURE_1 || r.mode == MODE_CAL_SHORT) << r.mode;
            EXPECT_EQ(r.vector.mode, r.mode) << "block " << r.index;
            if (r.index >= 4) {  // past the silent start and the resonators' first block
                EXPECT_EQ(r.errValue == ERR_OVERFLOW, r.mode == MODE_MEASURE_1)
                    << "block " << r.index << " Err " << r.errValue;
                ++seen[r.mode == MODE_MEASURE_1 ? 1 : 0];
            }
        }
    }
    run.Stop();
    ASSERT_GE(cursor.Position(), kBlocks);
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

// A listener that takes nothing for three ringfuls of blocks holds nothing back: every block is
// analysed, published and noticed; the listener then finds the newest records and counts the
// ones it missed, so that what it took and what it missed add up to every block.
TEST_F(BlockRecordsTest, SlowListenerMissesRecordsButNeverHoldsTheInputBack) {
    VirtualSoundCard card(100.0, 44100);
    VirtualWaveSystem system(card, false);
    CDuplexAudio audio(system);
    audio.self = &audio;
    std::atomic<std::uint64_t> notices{0};
    MeasurementRun run(audio, {[&] { notices.fetch_add(1); }, {}});
    BlockCursor cursor(run);
    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);

    const std::uint64_t target = 3 * MeasurementRun::RECORDS_KEPT;
    const Clock::time_point deadline = Clock::now() + 60s;
    while (run.Published() < target && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(run.Published(), target);

    std::uint64_t taken = 0;
    std::uint64_t last = 0;
    BlockRecord r;
    ASSERT_TRUE(cursor.Next(r));
    EXPECT_GE(r.index, target - MeasurementRun::RECORDS_KEPT) << "the oldest kept, or newer";
    EXPECT_EQ(cursor.Missed(), r.index);
    last = r.index;
    ++taken;
    run.Stop();
    while (cursor.Next(r)) {
        EXPECT_GT(r.index, last);
        last = r.index;
        ++taken;
    }
    EXPECT_EQ(last + 1, run.Published());
    EXPECT_EQ(taken + cursor.Missed(), run.Published());
    EXPECT_EQ(notices.load(), run.Published());
}

}  // namespace
