/*
 * Runs CDuplexAudio against a ScriptedWaveSystem made to fail one chosen step, and checks the
 * message shown, the closed flag, and the memory blocks and calls the scripted system records.
 * Before each test the fixture points audio.self at audio, and every open uses a handler that
 * ignores its block. Each open failure is checked together with the close that follows it, and
 * each close failure with a later CloseAll. Repeated closes and a reopen after a failed open come
 * last.
 */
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

using Step = ScriptedWaveSystem::Step;

// The handler for opens where the block contents do not matter.
void IgnoreBlock(std::int16_t* /*block*/) {}

// Counts only calls equal to the whole string, so "free" does not count "free ?".
long CountCalls(const std::vector<std::string>& calls, const std::string& name) {
    return std::count(calls.begin(), calls.end(), name);
}

class DuplexAudioFailureTest : public ::testing::Test {
  protected:
    // Every test in this fixture opens with self already pointing at audio.
    void SetUp() override { audio.self = &audio; }

    int Open(WaveDirection direction) {
        return direction == WaveDirection::Output ? audio.OpenOutput(IgnoreBlock)
                                                  : audio.OpenInput(IgnoreBlock);
    }
    void Close(WaveDirection direction) {
        direction == WaveDirection::Output ? audio.CloseOutput() : audio.CloseInput();
    }
    // 0 while the direction counts as open, 1 once it is closed, as the tests below check.
    std::int32_t ClosedFlag(WaveDirection direction) const {
        return direction == WaveDirection::Output ? audio.outputClosed.load()
                                                  : audio.inputClosed.load();
    }

    CapturedMessages messages;
    ScriptedWaveSystem system;
    CDuplexAudio audio{system};
};

struct OpenFailure {
    const char* name;
    WaveDirection direction;
    Step step;
    // With skip 1, the first call of that step succeeds and the second fails; e.g. OutputAllocate
    // fails the second allocation, after one block was taken.
    int skip;  // successful calls of the step before the failing one
    const char* message;
};

// A non-zero skip makes the open fail after part of its buffers were set up, so the close must
// release a partial state.
const OpenFailure OPEN_FAILURES[] = {
    {"OutputOpen", WaveDirection::Output, Step::Open, 0, "Can't open WAVEMAPPER output device..."},
    {"OutputAllocate", WaveDirection::Output, Step::Allocate, 1,
     "Can't alocate some memory for audio bufer"},
    {"OutputLock", WaveDirection::Output, Step::Lock, 0, "Can't lock some memory"},
    {"OutputPrepare", WaveDirection::Output, Step::Prepare, 1, "Can't prepare some out bufer..."},
    {"OutputQueue", WaveDirection::Output, Step::Queue, 1, "Can't send bufer to out..."},
    {"InputOpen", WaveDirection::Input, Step::Open, 0, "Can't open WAVEMAPPER input device..."},
    {"InputAllocate", WaveDirection::Input, Step::Allocate, 0,
     "Can't alocate some memory for audio bufer in"},
    {"InputLock", WaveDirection::Input, Step::Lock, 1, "Can't lock some memory"},
    {"InputPrepare", WaveDirection::Input, Step::Prepare, 0, "Can't prepare some input bufer..."},
    {"InputQueue", WaveDirection::Input, Step::Queue, 1, "Can't send some bufer to input device"},
    {"InputStart", WaveDirection::Input, Step::Start, 0, "Can't start input"},
};

class OpenFailureTest : public DuplexAudioFailureTest,
                        public ::testing::WithParamInterface<OpenFailure> {};

// Each failing step gives its own message and 0; the direction still counts as open, and the
// next close shows nothing and releases exactly what the failed open took.
TEST_P(OpenFailureTest, ShowsItsMessageAndTheCloseReleasesWhatTheOpenTook) {
    const OpenFailure& c = GetParam();
    // Armed before the open, so the failure lands inside it.
    system.FailNext(c.step, c.skip);

    EXPECT_EQ(Open(c.direction), 0);
    // Exactly one message, with the "qx: " prefix; the open adds nothing else.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{std::string("qx: ") + c.message});
    EXPECT_EQ(ClosedFlag(c.direction), 0);

    Close(c.direction);
    EXPECT_EQ(messages.Texts().size(), 1u) << "the close after a failed open must be silent";
    EXPECT_EQ(ClosedFlag(c.direction), 1);
    EXPECT_FALSE(system.IsOpen(c.direction));
    EXPECT_EQ(system.LiveMemoryBlocks(), 0u);
    const std::vector<std::string> calls = system.Calls();
    EXPECT_EQ(CountCalls(calls, "free ?"), 0);
    // A failing allocate is still recorded as a call but yields no block, hence one fewer free for
    // that step.
    EXPECT_EQ(CountCalls(calls, "free"), CountCalls(calls, "allocate") - (c.step == Step::Allocate))
        << "every block allocated is freed once";
    if (c.step == Step::Open) {
        // When the device open itself fails, the failed open is the only call recorded; the close
        // adds none.
        EXPECT_EQ(calls.size(), 1u) << "a close after an open that got no device does nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, OpenFailureTest, ::testing::ValuesIn(OPEN_FAILURES),
                         qx_test::CaseName());

struct CloseFailure {
    const char* name;
    WaveDirection direction;
    Step step;
    const char* message;
};

const CloseFailure CLOSE_FAILURES[] = {
    {"OutputReset", WaveDirection::Output, Step::Reset, "Can't reset audio out"},
    {"OutputClose", WaveDirection::Output, Step::Close, "Can't close audio out"},
    {"InputReset", WaveDirection::Input, Step::Reset, "Can't reset audio in"},
    {"InputClose", WaveDirection::Input, Step::Close, "Can't close audio in"},
};

class CloseFailureTest : public DuplexAudioFailureTest,
                         public ::testing::WithParamInterface<CloseFailure> {};

// A failed reset or close ends the close with the direction closed and its buffers left with
// the device; no later close tries again, and the other direction closes normally.
TEST_P(CloseFailureTest, EndsTheCloseAndIsNotRetried) {
    const CloseFailure& c = GetParam();
    ASSERT_EQ(audio.OpenOutput(IgnoreBlock), 1);
    ASSERT_EQ(audio.OpenInput(IgnoreBlock), 1);
    // Both directions are open, so the armed failure hits the first reset or close of the
    // direction being closed.
    system.FailNext(c.step);

    Close(c.direction);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{std::string("qx: ") + c.message});
    EXPECT_EQ(ClosedFlag(c.direction), 1);
    // The scripted device stays open, and all four blocks (two per direction) are still allocated.
    EXPECT_TRUE(system.IsOpen(c.direction));
    EXPECT_EQ(system.LiveMemoryBlocks(), 4u);

    system.ClearCalls();
    audio.CloseAll();
    EXPECT_EQ(messages.Texts().size(), 1u);
    // The failed direction's two blocks stay with the device.
    EXPECT_EQ(system.LiveMemoryBlocks(), 2u) << "only the other direction's buffers are freed";
    const std::string other = c.direction == WaveDirection::Output ? "in" : "out";
    const std::string same = c.direction == WaveDirection::Output ? "out" : "in";
    const std::vector<std::string> calls = system.Calls();
    EXPECT_EQ(CountCalls(calls, "reset " + other), 1);
    // The failed direction is not reset a second time.
    EXPECT_EQ(CountCalls(calls, "reset " + same), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CloseFailureTest, ::testing::ValuesIn(CLOSE_FAILURES),
                         qx_test::CaseName());

TEST_F(DuplexAudioFailureTest, ClosingClosedDirectionsDoesNothing) {
    // A CloseAll before anything was opened must also be quiet.
    audio.CloseAll();  // before the first open
    ASSERT_EQ(audio.OpenOutput(IgnoreBlock), 1);
    ASSERT_EQ(audio.OpenInput(IgnoreBlock), 1);
    audio.CloseAll();
    system.ClearCalls();

    // Every later close, whole or per direction, reaches the system with no call at all.
    audio.CloseAll();  // a second stop
    audio.CloseInput();
    audio.CloseOutput();
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_TRUE(system.Calls().empty());
}

// After a failed open the direction still counts as open; opening it again closes the remains
// quietly and opens afresh.
TEST_F(DuplexAudioFailureTest, OpeningAgainAfterAFailedOpenStartsAfresh) {
    // The second queue fails, so the open gives up with one buffer already queued.
    system.FailNext(Step::Queue, 1);
    ASSERT_EQ(audio.OpenOutput(IgnoreBlock), 0);

    // The reopen clears the remains without a second message and ends with two blocks and two
    // queued buffers.
    EXPECT_EQ(audio.OpenOutput(IgnoreBlock), 1);
    EXPECT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(system.LiveMemoryBlocks(), 2u);
    EXPECT_EQ(system.Queued(WaveDirection::Output).size(), 2u);
    EXPECT_EQ(CountCalls(system.Calls(), "free ?"), 0);
}

}  // namespace
