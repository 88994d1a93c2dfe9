// The run's start sequence on the scripted wave system: what is in place when each device
// opens, where a failure stops it, and that Stop brings every state back to idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/duplex_audio.h"
#include "engine/measurement_state.h"
#include "engine/tone_generator.h"
#include "run/measurement_run.h"
#include "tests/support/captured_messages.h"
#include "tests/support/named_case.h"
#include "tests/support/scripted_wave_system.h"

namespace {

using qx_test::PrintTo;

using namespace std::chrono_literals;
using Step = ScriptedWaveSystem::Step;

// The engine as a device found it when it was opened.
struct OpenSnapshot {
    WaveDirection direction;
    double seriesResistance;
    double gain1;            // 1 once BeginMeasurement has reset the calibration
    double phaseIncrement1;  // set by PrepareGenerator
    std::int32_t blockSampleCount;
};

// A scripted wave system that notes the engine's state at each open, in one event list with
// the run's hooks.
class WatchedWaveSystem : public ScriptedWaveSystem {
  public:
    int Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
             WaveCallback callback) override {
        const MeasurementState& s = measurementState;
        opens.push_back({direction, s.seriesResistance, s.gain1, generatorState.phaseIncrement1,
                         s.blockSampleCount.load()});
        events.push_back(direction == WaveDirection::Output ? "open out" : "open in");
        return ScriptedWaveSystem::Open(direction, device, format, callback);
    }

    std::vector<OpenSnapshot> opens;
    std::vector<std::string> events;
};

struct StartCase {
    const char* name;
    MeasureMode mode;
    Step failing;  // this step fails after `skip` good calls; no step fails when skip < 0
    int skip;
    StartResult result;
    RunState state;
    std::size_t reached;  // how many of the steps in kAllSteps happened
    const char* message;  // the stream's one message; "" for none
    bool outputOpen, inputOpen;
};

const std::vector<std::string> kAllSteps = {"starting", "open out", "output opened", "open in"};

const StartCase START_CASES[] = {
    {"BothOpen", MODE_CAL_OPEN, Step::Open, -1, StartResult::Started, RunState::Measuring, 4, "",
     true, true},
    {"OutputOpenFails", MODE_CAL_OPEN, Step::Open, 0, StartResult::OutputFailed, RunState::Idle, 2,
     "qx: Can't open WAVEMAPPER output device...", false, false},
    {"OutputQueueFails", MODE_MEASURE_2, Step::Queue, 1, StartResult::OutputFailed, RunState::Idle,
     2, "qx: Can't send bufer to out...", true, false},
    {"InputOpenFails", MODE_CAL_SHORT, Step::Open, 1, StartResult::InputFailed, RunState::Playing,
     4, "qx: Can't open WAVEMAPPER input device...", true, false},
    {"InputStartFails", MODE_MEASURE_1, Step::Start, 0, StartResult::InputFailed, RunState::Playing,
     4, "qx: Can't start input", true, true},
    {"NoWorkMode", MODE_NONE, Step::Open, -1, StartResult::NoWorkMode, RunState::Idle, 0, "", false,
     false},
};

class StartSequenceTest : public ::testing::TestWithParam<StartCase> {
  protected:
    void SetUp() override {
        ResetMeasurementState();
        audio.self = &audio;
    }
    void TearDown() override {
        run.reset();
        ResetMeasurementState();
    }

    StartHooks Hooks() {
        return {[this] { wave.events.push_back("starting"); },
                [this] { wave.events.push_back("output opened"); }};
    }

    CapturedMessages messages;
    WatchedWaveSystem wave;
    CDuplexAudio audio{wave};
    std::unique_ptr<MeasurementRun> run = std::make_unique<MeasurementRun>(audio);
};

// Each device opens with the engine as the meter's window has always left it at that point:
// the output after BeginMeasurement and PrepareGenerator but before the block size, the input
// after the block size. A failure stops the sequence where it happens, with the stream's one
// message; Stop then leaves nothing open and the next Start runs whole.
TEST_P(StartSequenceTest, OpensInOrderAndStopsWhereItFails) {
    const StartCase& c = GetParam();
    if (c.skip >= 0) {
        wave.FailNext(c.failing, c.skip);
    }
    const std::vector<std::string> expectedMessages =
        *c.message != '\0' ? std::vector<std::string>{c.message} : std::vector<std::string>{};
    EXPECT_EQ(run->Start({47.0, 120.0, 600.0, c.mode, 0}, {}, Hooks()), c.result);
    EXPECT_EQ(run->State(), c.state);
    EXPECT_EQ(wave.events,
              std::vector<std::string>(kAllSteps.begin(), kAllSteps.begin() + c.reached));
    EXPECT_EQ(messages.Texts(), expectedMessages);
    EXPECT_EQ(wave.IsOpen(WaveDirection::Output), c.outputOpen);
    EXPECT_EQ(wave.IsOpen(WaveDirection::Input), c.inputOpen);
    EXPECT_EQ(measurementState.seriesResistance, 47.0) << "parameters stored";
    for (const OpenSnapshot& open : wave.opens) {
        EXPECT_EQ(open.seriesResistance, 47.0);
        EXPECT_EQ(open.gain1, 1.0);
        EXPECT_GT(open.phaseIncrement1, 0.0);
        EXPECT_EQ(open.blockSampleCount, open.direction == WaveDirection::Output ? 0 : 32500);
    }

    run->Stop();
    EXPECT_EQ(run->State(), RunState::Idle);
    EXPECT_FALSE(wave.IsOpen(WaveDirection::Output));
    EXPECT_FALSE(wave.IsOpen(WaveDirection::Input));
    EXPECT_EQ(messages.Texts(), expectedMessages) << "Stop said nothing";

    wave.events.clear();
    EXPECT_EQ(run->Start({47.0, 120.0, 600.0, MODE_CAL_OPEN, 0}, {}, Hooks()),
              StartResult::Started);
    EXPECT_EQ(wave.events, kAllSteps);
    run->Stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartSequenceTest, ::testing::ValuesIn(START_CASES),
                         qx_test::CaseName());

class RunStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMeasurementState();
        audio.self = &audio;
    }
    void TearDown() override { ResetMeasurementState(); }

    CapturedMessages messages;
    ScriptedWaveSystem wave;
    CDuplexAudio audio{wave};
};

const SoundDeviceId kUsb{"ALSA", "USB Audio CODEC: Audio (hw:1,0)"};

// A host with its default device and a USB card that takes two rates.
std::vector<SoundDevice> Host() {
    SoundDevice host, usb;
    host.id = {"ALSA", "default"};
    host.defaultInput = host.defaultOutput = true;
    host.inputRates.assign(OFFERED_SAMPLE_RATES.begin(), OFFERED_SAMPLE_RATES.end());
    host.outputRates = host.inputRates;
    usb.id = kUsb;
    usb.inputRates = usb.outputRates = {44100, 48000};
    return {host, usb};
}

// A choice the host cannot honour (a rate the chosen device refuses, a level outside 0 ..
// -40 dB) is refused with its reason before anything is touched.
TEST_F(RunStateTest, ChoiceTheHostCannotHonourIsRefusedUntouched) {
    wave.SetDevices(Host());
    const StreamChoice choices[] = {{kUsb, {}, 96000, 0.0},
                                    {{}, kUsb, 192000, 0.0},
                                    {{}, {}, 44100, -41.0},
                                    {{}, {}, 44100, 3.0}};
    MeasurementRun run(audio);
    for (const StreamChoice& choice : choices) {
        EXPECT_EQ(run.Start({47.0, 120.0, 600.0, MODE_CAL_OPEN, 1}, choice),
                  StartResult::ChoiceUnavailable);
        EXPECT_NE(run.ChoiceRefusal(), "");
        EXPECT_EQ(run.State(), RunState::Idle);
    }
    for (const std::string& call : wave.Calls()) {
        EXPECT_EQ(call, "devices") << "nothing but the device list is touched";
    }
    EXPECT_EQ(measurementState.seriesResistance, 0.0);
    EXPECT_EQ(measurementState.reverseInput.load(), 0);
    EXPECT_EQ(audio.samplesPerSecond, 44100);
    EXPECT_EQ(run.Start({47.0, 120.0, 600.0, MODE_CAL_OPEN, 1}), StartResult::Started);
}

struct ChoiceCase {
    const char* name;
    StreamChoice choice;
    SoundDeviceId output, input;  // what opens
    int rate;
    double db;
    std::size_t notes;
    bool asksForDevices;
};

class RunChoiceTest : public RunStateTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The devices, rate and level reach the stream, the engine and the generator; a remembered
// device that is gone gives way to the default with a note; the standard choice asks the host
// nothing.
TEST_P(RunChoiceTest, TheChoiceReachesTheStreamAndTheEngine) {
    const ChoiceCase& c = GetParam();
    wave.SetDevices(Host());
    MeasurementRun run(audio);
    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}, c.choice), StartResult::Started);
    EXPECT_EQ(wave.Opened(WaveDirection::Output).device, c.output);
    EXPECT_EQ(wave.Opened(WaveDirection::Input).device, c.input);
    EXPECT_EQ(wave.Opened(WaveDirection::Output).sampleRate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(wave.Opened(WaveDirection::Input).sampleRate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(run.Format().sampleRate, c.rate);
    EXPECT_EQ(run.Format().BlockFrames(), 16250);
    EXPECT_DOUBLE_EQ(generatorState.phaseIncrement1, 2.0 * 3.141592653589793 * 100.0 / c.rate);
    EXPECT_EQ(audio.OutputLevelDb(), c.db);
    EXPECT_EQ(run.ChoiceNotes().size(), c.notes);
    const std::vector<std::string> calls = wave.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "devices"), c.asksForDevices ? 1 : 0);
    EXPECT_TRUE(messages.Texts().empty());
    run.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Choices, RunChoiceTest,
    ::testing::Values(
        ChoiceCase{"Standard", {}, {}, {}, 44100, 0.0, 0, false},
        ChoiceCase{"LevelAlone", {{}, {}, 44100, -20.0}, {}, {}, 44100, -20.0, 0, false},
        ChoiceCase{"UsbAt48000", {kUsb, kUsb, 48000, -6.0}, kUsb, kUsb, 48000, -6.0, 0, true},
        ChoiceCase{
            "GoneOutput", {{"ALSA", "Scarlett"}, kUsb, 44100, 0.0}, {}, kUsb, 44100, 0.0, 1, true}),
    qx_test::CaseName());

// Without a work mode Start stops before the sound card is asked anything.
TEST_F(RunStateTest, WithoutAWorkModeTheSoundCardIsNotAsked) {
    wave.SetDevices(Host());
    MeasurementRun run(audio);
    EXPECT_EQ(run.Start({100.0, 100.0, 500.0, MODE_NONE, 0}, {kUsb, kUsb, 96000, 0.0}),
              StartResult::NoWorkMode);
    EXPECT_TRUE(wave.Calls().empty());
}

// The stream's dropped blocks reach the record of the next block analysed, once; those of an
// earlier run do not.
TEST_F(RunStateTest, DroppedBlocksReachTheNextRecord) {
    wave.DropBlocks(WaveDirection::Input, 5);  // before this run
    MeasurementRun run(audio);
    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
    const auto nextRecord = [&] {
        EXPECT_NE(wave.GiveBack(WaveDirection::Input), nullptr);
        BlockRecord record;
        EXPECT_TRUE(run.Latest(record));
        return record.droppedBefore;
    };
    EXPECT_EQ(nextRecord(), 0u);
    wave.DropBlocks(WaveDirection::Input, 2);
    wave.DropBlocks(WaveDirection::Output, 1);
    EXPECT_EQ(nextRecord(), 3u);
    EXPECT_EQ(nextRecord(), 0u);
    run.Stop();
}

// Blocks the output dropped before the first block came in are the stream's start-up, not
// losses: the first record counts none; later ones count every drop.
TEST_F(RunStateTest, StartUpUnderrunsAreNotDrops) {
    MeasurementRun run(audio);
    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
    wave.DropBlocks(WaveDirection::Output, 1);
    const auto nextRecord = [&] {
        EXPECT_NE(wave.GiveBack(WaveDirection::Input), nullptr);
        BlockRecord record;
        EXPECT_TRUE(run.Latest(record));
        return record.droppedBefore;
    };
    EXPECT_EQ(nextRecord(), 0u);
    wave.DropBlocks(WaveDirection::Output, 1);
    EXPECT_EQ(nextRecord(), 1u);
    run.Stop();
}

// The engine is process-wide: while one run is started, another run's Start, live or offline,
// touches nothing; once the first stops, the other may start.
TEST_F(RunStateTest, SecondRunWaitsForTheFirstToStop) {
    MeasurementRun first(audio);
    MeasurementRun second;
    ASSERT_EQ(first.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
    wave.ClearCalls();
    EXPECT_EQ(second.StartOffline({33.0, 200.0, 700.0, MODE_CAL_SHORT, 1}), StartResult::Busy);
    EXPECT_EQ(first.Start({33.0, 200.0, 700.0, MODE_CAL_SHORT, 1}), StartResult::Busy);
    EXPECT_TRUE(wave.Calls().empty());
    EXPECT_EQ(measurementState.seriesResistance, 100.0);
    EXPECT_EQ(measurementState.mode.load(), MODE_CAL_OPEN);
    EXPECT_EQ(measurementState.reverseInput.load(), 0);

    first.Stop();
    EXPECT_EQ(second.StartOffline({33.0, 200.0, 700.0, MODE_CAL_SHORT, 1}), StartResult::Started);
    EXPECT_EQ(measurementState.seriesResistance, 33.0);
    EXPECT_EQ(measurementState.reverseInput.load(), 1);
    EXPECT_TRUE(messages.Texts().empty());
}

// Stop from every state, twice over, leaves the run idle with nothing open, the mode and swap
// last chosen in the engine, and the calibration untouched.
TEST_F(RunStateTest, StopFromEveryStateLeavesItIdle) {
    struct Setup {
        const char* name;
        void (*reach)(MeasurementRun& run, ScriptedWaveSystem& wave);
        RunState reached;
    };
    const Setup setups[] = {
        {"never started", [](MeasurementRun&, ScriptedWaveSystem&) {}, RunState::Idle},
        {"measuring",
         [](MeasurementRun& run, ScriptedWaveSystem&) {
             run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0});
         },
         RunState::Measuring},
        {"playing without input",
         [](MeasurementRun& run, ScriptedWaveSystem& scripted) {
             scripted.FailNext(Step::Open, 1);
             run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0});
         },
         RunState::Playing},
        {"after a failed output",
         [](MeasurementRun& run, ScriptedWaveSystem& scripted) {
             scripted.FailNext(Step::Prepare, 1);
             run.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0});
         },
         RunState::Idle},
        {"offline",
         [](MeasurementRun& run, ScriptedWaveSystem&) {
             run.StartOffline({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0});
         },
         RunState::Offline},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        MeasurementRun run(audio);
        setup.reach(run, wave);
        EXPECT_EQ(run.State(), setup.reached);
        measurementState.gain1 = 1.25;  // a calibration that Stop must keep
        run.SelectMode(MODE_MEASURE_1);
        run.SetReverseInput(1);
        for (int i = 0; i < 2; ++i) {
            run.Stop();
            EXPECT_EQ(run.State(), RunState::Idle);
            EXPECT_FALSE(wave.IsOpen(WaveDirection::Output));
            EXPECT_FALSE(wave.IsOpen(WaveDirection::Input));
        }
        EXPECT_EQ(measurementState.mode.load(), MODE_MEASURE_1);
        EXPECT_EQ(measurementState.reverseInput.load(), 1);
        EXPECT_EQ(measurementState.gain1, 1.25);
        EXPECT_EQ(wave.LiveMemoryBlocks(), 0u);
    }
    // None of them still holds the engine.
    MeasurementRun after(audio);
    EXPECT_EQ(after.Start({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
}

// A stream that stops passing blocks is reported to the listener on another thread; the run
// lets its owner take the report once per Start, and a new Start forgets it.
TEST_F(RunStateTest, StallIsTakenOncePerStart) {
    audio.bufferBytes = 8820 * 4;  // 200 ms blocks: a stall after 600 ms without buffers
    std::atomic<int> reports{0};
    std::atomic<bool> otherThread{false};
    const std::thread::id control = std::this_thread::get_id();
    MeasurementRun run(audio, {{}, [&] {
                                   otherThread.store(std::this_thread::get_id() != control);
                                   reports.fetch_add(1);
                               }});
    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_SHORT, 0}), StartResult::Started);
    EXPECT_FALSE(run.TakeStall());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reports.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(reports.load(), 1);
    EXPECT_TRUE(otherThread.load());
    EXPECT_TRUE(run.Stalled());
    EXPECT_TRUE(run.TakeStall());
    EXPECT_FALSE(run.TakeStall()) << "taken already";
    run.Stop();
    EXPECT_FALSE(run.TakeStall()) << "stopped";

    ASSERT_EQ(run.Start({100.0, 100.0, 500.0, MODE_CAL_SHORT, 0}), StartResult::Started);
    EXPECT_FALSE(run.Stalled());
    EXPECT_FALSE(run.TakeStall());
    run.Stop();
}

}  // namespace
