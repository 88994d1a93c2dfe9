#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/duplex_audio.h"
#include "audio/virtual_wave_system.h"
#include "sim/virtual_sound_card.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Frames of a ramp played through unaligned output buffers must come back, through unaligned
// input buffers, without a frame lost, doubled or reordered; Reset gives every queued input
// buffer back, the one being filled with the frames it holds, before it returns.
class VirtualLoopTest : public ::testing::Test {
  protected:
    static constexpr std::size_t PERIOD_FRAMES = 1000;
    static constexpr std::size_t OUT_FRAMES = 1500;
    static constexpr std::size_t IN_FRAMES = 700;
    static constexpr int RAMP = 30000;

    struct Given {
        WaveBuffer* buffer;
        std::uint32_t bytesDone;
        int requeued;
    };

    void SetUp() override {
        current = this;
        card.SetDevice(DeviceUnderTest::Short());
    }
    void TearDown() override { current = nullptr; }

    static void OutputDone(WaveDevice device, WaveMessage message, WaveBuffer* buffer) {
        if (message == WaveMessage::Done) {
            current->FillRamp(*buffer);
            current->system.Queue(device, buffer);
        }
    }

    static void InputDone(WaveDevice device, WaveMessage message, WaveBuffer* buffer) {
        if (message != WaveMessage::Done) {
            return;
        }
        VirtualLoopTest& t = *current;
        const std::uint32_t bytesDone = buffer->bytesDone;
        for (std::uint32_t i = 0; i < bytesDone / 4; ++i) {
            t.captured.push_back(buffer->data[2 * i]);
        }
        t.given.push_back({buffer, bytesDone, t.system.Queue(device, buffer)});
        t.inputBlocks.fetch_add(1);
    }

    void FillRamp(WaveBuffer& b) {
        for (std::size_t i = 0; i < b.bufferBytes / 4; ++i) {
            b.data[2 * i] = static_cast<std::int16_t>(nextRamp);
            b.data[2 * i + 1] = 0;
            nextRamp = (nextRamp + 1) % RAMP;
        }
    }

    template <std::size_t N, std::size_t Samples>
    WaveDevice OpenWith(WaveDirection direction, WaveCallback callback,
                        std::array<std::array<std::int16_t, Samples>, N>& memory,
                        std::array<WaveBuffer, N>& buffers) {
        WaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        WaveDevice device = NO_WAVE_DEVICE;
        EXPECT_EQ(system.Open(direction, &device, format, callback), WAVE_OK);
        for (std::size_t k = 0; k < N; ++k) {
            buffers[k].data = memory[k].data();
            buffers[k].bufferBytes = static_cast<std::uint32_t>(2 * Samples);
            if (direction == WaveDirection::Output) {
                FillRamp(buffers[k]);
            }
            EXPECT_EQ(system.Prepare(device, &buffers[k]), WAVE_OK);
            EXPECT_EQ(system.Queue(device, &buffers[k]), WAVE_OK);
        }
        return device;
    }

    static inline VirtualLoopTest* current = nullptr;

    VirtualSoundCard card{100.0, 44100};
    VirtualWaveSystem system{card, false, PERIOD_FRAMES};
    int nextRamp = 0;                    // output's delivery thread
    std::vector<std::int16_t> captured;  // input's delivery thread until the input closes
    std::vector<Given> given;            // the same
    std::atomic<int> inputBlocks{0};
};

TEST_F(VirtualLoopTest, FramesKeepTheirOrderAcrossBuffersAndResetGivesEveryBufferBack) {
    std::array<std::array<std::int16_t, 2 * OUT_FRAMES>, 3> outMemory{};
    std::array<std::array<std::int16_t, 2 * IN_FRAMES>, 4> inMemory{};
    std::array<WaveBuffer, 3> outBuffers{};
    std::array<WaveBuffer, 4> inBuffers{};
    const WaveDevice out = OpenWith(WaveDirection::Output, OutputDone, outMemory, outBuffers);
    const WaveDevice in = OpenWith(WaveDirection::Input, InputDone, inMemory, inBuffers);
    ASSERT_EQ(system.Start(in), WAVE_OK);
    const Clock::time_point deadline = Clock::now() + 20s;
    while (inputBlocks.load() < 100 && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }

    ASSERT_EQ(system.Reset(in), WAVE_OK);
    const std::vector<Given> all = given;  // no more callbacks once Reset has returned
    EXPECT_EQ(system.Queue(in, &inBuffers[0]), WAVE_ERR_STOPPED);
    EXPECT_EQ(system.Close(in), WAVE_OK);
    EXPECT_EQ(system.Reset(out), WAVE_OK);
    EXPECT_EQ(system.Close(out), WAVE_OK);

    ASSERT_GE(all.size(), 100u);
    for (std::size_t k = 0; k < all.size(); ++k) {
        ASSERT_EQ(all[k].buffer, &inBuffers[k % inBuffers.size()]) << "callback " << k;
    }
    // The last four came back from the reset: refused again, the first partly filled.
    const std::size_t firstReset = all.size() - inBuffers.size();
    for (std::size_t k = 0; k < firstReset; ++k) {
        ASSERT_EQ(all[k].requeued, WAVE_OK) << "callback " << k;
        ASSERT_EQ(all[k].bytesDone, 4 * IN_FRAMES) << "callback " << k;
    }
    EXPECT_LT(all[firstReset].bytesDone, 4 * IN_FRAMES);
    for (std::size_t k = firstReset; k < all.size(); ++k) {
        EXPECT_EQ(all[k].requeued, WAVE_ERR_STOPPED);
        EXPECT_EQ(all[k].bytesDone % 4, 0u);
        if (k > firstReset) {
            EXPECT_EQ(all[k].bytesDone, 0u);
        }
    }
    ASSERT_GT(captured.size(), 60000u);
    // When the input starts with the output, the converters' delay comes first as silence.
    for (std::size_t i = VirtualSoundCard::kConverterDelayFrames + 1; i < captured.size(); ++i) {
        ASSERT_EQ((captured[i] - captured[i - 1] + RAMP) % RAMP, 1) << "frame " << i;
    }
}

struct PacingCase {
    const char* name;
    bool realTime;
    int minBlocks;  // input blocks of 16 250 frames within 1.5 s
    int maxBlocks;
};

const PacingCase PACING_CASES[] = {
    {"RealTime", true, 3, 6},  // 4.07 block times, and the first comes at once
    {"AsFastAsPossible", false, 20, 1 << 30},
};

class VirtualPacingTest : public ::testing::TestWithParam<PacingCase> {
  protected:
    static void CountBlock(std::int16_t* /*block*/) { blocks.fetch_add(1); }
    static inline std::atomic<int> blocks{0};
};

TEST_P(VirtualPacingTest, InputBlocksFollowTheChosenPace) {
    const PacingCase& c = GetParam();
    blocks.store(0);
    VirtualSoundCard card(100.0, 44100);
    VirtualWaveSystem system(card, c.realTime);
    CDuplexAudio audio(system);
    audio.self = &audio;
    ASSERT_EQ(audio.OpenOutput(nullptr), 1);
    ASSERT_EQ(audio.OpenInput(CountBlock), 1);
    std::this_thread::sleep_for(1500ms);
    audio.CloseAll();
    EXPECT_GE(blocks.load(), c.minBlocks);
    EXPECT_LE(blocks.load(), c.maxBlocks);
}

INSTANTIATE_TEST_SUITE_P(Modes, VirtualPacingTest, ::testing::ValuesIn(PACING_CASES),
                         qx_test::CaseName());

struct DropCase {
    const char* name;
    WaveDirection starved;  // its callback never queues a buffer again
};

class VirtualDropTest : public ::testing::TestWithParam<DropCase> {
  protected:
    static void Done(WaveDirection direction, WaveDevice device, WaveMessage message,
                     WaveBuffer* buffer) {
        if (message != WaveMessage::Done) {
            return;
        }
        if (direction != starved) {
            current->Queue(device, buffer);
        }
        given[direction == WaveDirection::Output ? 0 : 1].fetch_add(1);
    }
    static void OutputDone(WaveDevice device, WaveMessage message, WaveBuffer* buffer) {
        Done(WaveDirection::Output, device, message, buffer);
    }
    static void InputDone(WaveDevice device, WaveMessage message, WaveBuffer* buffer) {
        Done(WaveDirection::Input, device, message, buffer);
    }

    static inline WaveDirection starved = WaveDirection::Output;
    static inline std::array<std::atomic<int>, 2> given{};
    static inline VirtualWaveSystem* current = nullptr;
};

// A period that finds no queued buffer for what the card captured, or nothing queued to play,
// counts as a dropped block of its direction; a direction whose buffers come back in time
// counts nothing. Both run unpaced, each period waiting for the last one's callbacks.
TEST_P(VirtualDropTest, PeriodsWithoutABufferCountAsDroppedBlocksOfTheirDirection) {
    const DropCase& c = GetParam();
    starved = c.starved;
    given[0].store(0);
    given[1].store(0);
    VirtualSoundCard card(100.0, 44100);
    VirtualWaveSystem system(card, false, 100);
    current = &system;
    const WaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    std::array<std::array<std::int16_t, 200>, 2> memory{};
    std::array<WaveBuffer, 2> buffers{};
    std::array<WaveDevice, 2> devices{};
    const WaveDirection directions[] = {WaveDirection::Output, WaveDirection::Input};
    const WaveCallback callbacks[] = {OutputDone, InputDone};
    // The input first: the clock then runs each period only once the last one's buffers are
    // back, so a buffer that is queued again is never late.
    for (int k = 1; k >= 0; --k) {
        ASSERT_EQ(system.Open(directions[k], &devices[k], format, callbacks[k]), WAVE_OK);
        buffers[k] = {memory[k].data(), sizeof memory[k], 0, 0};
        ASSERT_EQ(system.Prepare(devices[k], &buffers[k]), WAVE_OK);
        ASSERT_EQ(system.Queue(devices[k], &buffers[k]), WAVE_OK);
        if (directions[k] == WaveDirection::Input) {
            ASSERT_EQ(system.Start(devices[k]), WAVE_OK);
        }
    }
    const int fed = c.starved == WaveDirection::Output ? 1 : 0;
    given[fed].store(0);
    const Clock::time_point deadline = Clock::now() + 10s;
    while (given[fed].load() < 20 && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    for (int k = 0; k < 2; ++k) {  // the output first: alone it would run paced
        ASSERT_EQ(system.Reset(devices[k]), WAVE_OK);
        ASSERT_EQ(system.Close(devices[k]), WAVE_OK);
    }
    current = nullptr;
    ASSERT_GE(given[fed].load(), 20);
    const bool inputStarved = c.starved == WaveDirection::Input;
    EXPECT_GE(inputStarved ? system.InputOverflows() : system.OutputUnderflows(), 15u);
    EXPECT_EQ(inputStarved ? system.OutputUnderflows() : system.InputOverflows(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Directions, VirtualDropTest,
                         ::testing::Values(DropCase{"InputStarved", WaveDirection::Input},
                                           DropCase{"OutputStarved", WaveDirection::Output}),
                         qx_test::CaseName());

}  // namespace
