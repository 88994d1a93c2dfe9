#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/duplex_audio.h"
#include "tests/support/captured_messages.h"
#include "tests/support/named_case.h"
#include "tests/support/scripted_wave_system.h"

namespace {

using qx_test::PrintTo;

class DuplexAudioRingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        audio.self = &audio;
        handled.clear();
        queuedWhileHandled = false;
        active = &system;
    }
    void TearDown() override { active = nullptr; }

    // Notes the block and whether its buffer was still queued while the handler ran.
    static void Record(std::int16_t* block) {
        handled.push_back(block);
        for (WaveDirection d : {WaveDirection::Output, WaveDirection::Input}) {
            for (const WaveBuffer* b : active->Queued(d)) {
                queuedWhileHandled = queuedWhileHandled || b->data == block;
            }
        }
    }

    int Open(WaveDirection direction) {
        return direction == WaveDirection::Output ? audio.OpenOutput(Record)
                                                  : audio.OpenInput(Record);
    }
    std::array<WaveBuffer, MAX_WAVE_BUFFERS>& Headers(WaveDirection direction) {
        return direction == WaveDirection::Output ? audio.outputHeaders : audio.inputHeaders;
    }
    std::int32_t RingIndex(WaveDirection direction) const {
        return direction == WaveDirection::Output ? audio.outputRingIndex.load()
                                                  : audio.inputRingIndex.load();
    }

    static inline std::vector<std::int16_t*> handled;
    static inline bool queuedWhileHandled = false;
    static inline ScriptedWaveSystem* active = nullptr;

    CapturedMessages messages;
    ScriptedWaveSystem system;
    CDuplexAudio audio{system};
};

struct RingCase {
    const char* name;
    WaveDirection direction;
    std::int32_t bufferCount;
};

const RingCase RING_CASES[] = {
    {"OutputOneBuffer", WaveDirection::Output, 1},
    {"OutputTwoBuffers", WaveDirection::Output, 2},
    {"OutputThreeBuffers", WaveDirection::Output, 3},
    {"InputTwoBuffers", WaveDirection::Input, 2},
    {"InputSixteenBuffers", WaveDirection::Input, 16},
};

class RingOrderTest : public DuplexAudioRingTest, public ::testing::WithParamInterface<RingCase> {};

// Buffers are handed on in ring order, wrap from the last back to 0, and each is queued
// again, behind the others, only after its handler has returned.
TEST_P(RingOrderTest, HandsBuffersOnInRingOrderAndQueuesEachAgainAfterItsHandler) {
    const RingCase& c = GetParam();
    audio.outputBufferCount = c.bufferCount;
    audio.inputBufferCount = c.bufferCount;
    ASSERT_EQ(Open(c.direction), 1);
    const auto& headers = Headers(c.direction);

    const int blocks = 2 * c.bufferCount + 1;
    for (int k = 0; k < blocks; ++k) {
        ASSERT_NE(system.GiveBack(c.direction), nullptr) << "block " << k;
        ASSERT_EQ(handled.size(), static_cast<std::size_t>(k + 1));
        EXPECT_EQ(handled[k], headers[k % c.bufferCount].data) << "block " << k;
        EXPECT_EQ(RingIndex(c.direction), (k + 1) % c.bufferCount);
        const std::vector<WaveBuffer*> queued = system.Queued(c.direction);
        ASSERT_EQ(queued.size(), static_cast<std::size_t>(c.bufferCount));
        EXPECT_EQ(queued.back(), &headers[k % c.bufferCount]) << "queued again at the end";
    }
    EXPECT_FALSE(queuedWhileHandled);
    EXPECT_TRUE(messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, RingOrderTest, ::testing::ValuesIn(RING_CASES),
                         qx_test::CaseName());

// The ring index names the buffer, whatever the message carries; other messages do nothing.
TEST_F(DuplexAudioRingTest, RingIndexNotTheMessageNamesTheBufferAndOtherMessagesDoNothing) {
    ASSERT_EQ(audio.OpenInput(Record), 1);
    WaveBuffer stray;
    system.Send(WaveDirection::Input, WaveMessage::Done, &stray);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], audio.inputHeaders[0].data);
    EXPECT_EQ(audio.inputRingIndex.load(), 1);

    system.ClearCalls();
    system.Send(WaveDirection::Input, WaveMessage::Open, nullptr);
    system.Send(WaveDirection::Input, WaveMessage::Close, nullptr);
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_EQ(audio.inputRingIndex.load(), 1);
    EXPECT_TRUE(system.Calls().empty());
}

// An output that starts at its first queued buffer may play it out before the open queues the
// next: the buffer comes back and is queued again ahead of the rest. Each buffer that comes
// back afterwards is the one refilled, so no buffer is queued twice and none is lost.
TEST_F(DuplexAudioRingTest, OutputBufferBackBeforeTheRingIsFullIsTheOneRefilled) {
    class EagerOutput : public ScriptedWaveSystem {
      public:
        int Queue(WaveDevice device, WaveBuffer* buffer) override {
            const int queued = ScriptedWaveSystem::Queue(device, buffer);
            if (queued == WAVE_OK && !gaveBack_) {
                gaveBack_ = true;
                GiveBack(WaveDirection::Output);
            }
            return queued;
        }

      private:
        bool gaveBack_ = false;
    };
    EagerOutput eager;
    active = &eager;
    CDuplexAudio early(eager);
    early.self = &early;
    early.outputBufferCount = 2;
    ASSERT_EQ(early.OpenOutput(Record), 1);
    const auto& headers = early.outputHeaders;
    ASSERT_EQ(handled, std::vector<std::int16_t*>{headers[0].data});
    ASSERT_EQ(eager.Queued(WaveDirection::Output),
              (std::vector<WaveBuffer*>{&early.outputHeaders[0], &early.outputHeaders[1]}));

    for (int k = 0; k < 4; ++k) {
        WaveBuffer* back = eager.GiveBack(WaveDirection::Output);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(handled.back(), back->data) << "give-back " << k;
        const std::vector<WaveBuffer*> queued = eager.Queued(WaveDirection::Output);
        ASSERT_EQ(queued.size(), 2u) << "give-back " << k;
        EXPECT_NE(queued[0], queued[1]) << "give-back " << k;
    }
    early.CloseAll();
    active = &system;
}

// Buffers that come back once a close has begun, above all those the reset gives back, are
// neither handed on nor queued again, and leave the ring index alone.
TEST_F(DuplexAudioRingTest, BuffersBackAfterTheCloseBeganAreDropped) {
    ASSERT_EQ(audio.OpenOutput(Record), 1);
    ASSERT_EQ(audio.OpenInput(Record), 1);
    system.GiveBack(WaveDirection::Output);
    system.GiveBack(WaveDirection::Input);
    ASSERT_EQ(handled.size(), 2u);
    system.ClearCalls();

    audio.CloseAll();
    EXPECT_EQ(handled.size(), 2u);
    const std::vector<std::string> calls = system.Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& s) { return s.rfind("queue", 0) == 0; }),
              0);
    const std::vector<std::string> order(calls.begin(), calls.begin() + 2);
    EXPECT_EQ(order, (std::vector<std::string>{"reset in", "close in"})) << "input closes first";
    EXPECT_EQ(audio.inputRingIndex.load(), 1);
    EXPECT_EQ(audio.outputRingIndex.load(), 1);
    EXPECT_EQ(system.LiveMemoryBlocks(), 0u);
    EXPECT_FALSE(system.IsOpen(WaveDirection::Output));
    EXPECT_FALSE(system.IsOpen(WaveDirection::Input));
    EXPECT_TRUE(messages.Texts().empty());
}

// A close that begins while a handler runs stops that buffer from being queued again.
TEST_F(DuplexAudioRingTest, CloseBegunDuringTheHandlerStopsTheRequeue) {
    static CDuplexAudio* closing = nullptr;
    closing = &audio;
    ASSERT_EQ(audio.OpenInput([](std::int16_t*) { closing->inputClosed.store(1); }), 1);
    system.GiveBack(WaveDirection::Input);
    EXPECT_EQ(system.Queued(WaveDirection::Input).size(), 1u);
    EXPECT_EQ(audio.inputRingIndex.load(), 0);
    audio.inputClosed.store(0);  // let the fixture's close release the buffers
    audio.CloseAll();
}

// A second open after a close allocates, prepares and queues fresh buffers and starts the ring
// at 0, exactly as the first did.
TEST_F(DuplexAudioRingTest, OpeningAgainAfterACloseStartsAFreshRing) {
    ASSERT_EQ(audio.OpenOutput(Record), 1);
    const std::vector<std::string> firstOpen = system.Calls();
    for (int k = 0; k < 3; ++k) {
        system.GiveBack(WaveDirection::Output);
    }
    ASSERT_EQ(audio.outputRingIndex.load(), 1);
    audio.CloseOutput();
    system.ClearCalls();
    handled.clear();

    ASSERT_EQ(audio.OpenOutput(Record), 1);
    EXPECT_EQ(system.Calls(), firstOpen);
    EXPECT_EQ(audio.outputRingIndex.load(), 0);
    EXPECT_EQ(system.LiveMemoryBlocks(), 2u);
    EXPECT_EQ(system.Queued(WaveDirection::Output),
              (std::vector<WaveBuffer*>{&audio.outputHeaders[0], &audio.outputHeaders[1]}));
    system.GiveBack(WaveDirection::Output);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], audio.outputHeaders[0].data);
}

// Fresh memory holds garbage; the output's first pass must play silence.
TEST_F(DuplexAudioRingTest, OutputBuffersStartAsSilence) {
    ASSERT_EQ(audio.OpenOutput(Record), 1);
    for (const WaveBuffer* b : system.Queued(WaveDirection::Output)) {
        ASSERT_EQ(b->bufferBytes, 65000u);
        const std::int16_t* begin = b->data;
        const std::int16_t* end = begin + b->bufferBytes / 2;
        EXPECT_TRUE(std::all_of(begin, end, [](std::int16_t v) { return v == 0; }));
    }
}

TEST_F(DuplexAudioRingTest, OpeningAnOpenDirectionClosesItFirst) {
    ASSERT_EQ(audio.OpenOutput(Record), 1);
    ASSERT_EQ(audio.OpenOutput(Record), 1);
    EXPECT_EQ(system.LiveMemoryBlocks(), 2u);
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DuplexAudioRingTest, DestructorClosesBothDirections) {
    {
        CDuplexAudio local(system);
        local.self = &local;
        ASSERT_EQ(local.OpenOutput(Record), 1);
        ASSERT_EQ(local.OpenInput(Record), 1);
    }
    EXPECT_FALSE(system.IsOpen(WaveDirection::Output));
    EXPECT_FALSE(system.IsOpen(WaveDirection::Input));
    EXPECT_EQ(system.LiveMemoryBlocks(), 0u);
    EXPECT_EQ(currentStream.load(), nullptr);
}

}  // namespace
