// The stream on chosen devices and rates, and the drive level on what it plays.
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

const SoundDeviceId USB{"ALSA", "USB Audio CODEC: Audio (hw:1,0)"};
const SoundDeviceId HDA{"ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)"};

std::vector<SoundDevice> Host() {
    SoundDevice usb, hda;
    usb.id = USB;
    hda.id = HDA;
    for (SoundDevice* d : {&usb, &hda}) {
        d->inputChannels = d->outputChannels = 2;
        d->inputRates.assign(OFFERED_SAMPLE_RATES.begin(), OFFERED_SAMPLE_RATES.end());
        d->outputRates = d->inputRates;
    }
    hda.defaultInput = hda.defaultOutput = true;
    return {usb, hda};
}

struct ChoiceCase {
    const char* name;
    StreamChoice choice;
    std::vector<std::string> opens;  // the calls that open the two directions
};

class StreamChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Each direction opens the device chosen for it at the chosen rate, in blocks of 16 250 frames
// whatever the rate; the standard choice opens the default devices as the stream always did.
TEST_P(StreamChoiceTest, OpensTheChosenDevicesAtTheChosenRate) {
    const ChoiceCase& c = GetParam();
    CapturedMessages messages;
    ScriptedWaveSystem system;
    system.SetDevices(Host());
    CDuplexAudio audio(system);
    audio.self = &audio;
    audio.SetStreamChoice(c.choice);
    ASSERT_EQ(audio.OpenOutput(nullptr), 1);
    ASSERT_EQ(audio.OpenInput(nullptr), 1);

    for (const auto& [direction, id] : {std::pair{WaveDirection::Output, c.choice.output},
                                        std::pair{WaveDirection::Input, c.choice.input}}) {
        const ScriptedWaveSystem::OpenedAs opened = system.Opened(direction);
        EXPECT_EQ(opened.device, id);
        EXPECT_EQ(opened.sampleRate, static_cast<std::uint32_t>(c.choice.sampleRate));
    }
    EXPECT_EQ(audio.waveFormat.averageBytesPerSecond,
              static_cast<std::uint32_t>(4 * c.choice.sampleRate));
    EXPECT_EQ(audio.outputHeaders[0].bufferBytes, 65000u);
    EXPECT_EQ(audio.inputHeaders[0].bufferBytes, 65000u);
    std::vector<std::string> opens;
    for (const std::string& call : system.Calls()) {
        if (call.rfind("open", 0) == 0 || call == "devices") {
            opens.push_back(call);
        }
    }
    EXPECT_EQ(opens, c.opens) << "the stream opens what it is told and asks for no device list";
    audio.CloseAll();
    EXPECT_TRUE(messages.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, StreamChoiceTest,
    ::testing::Values(ChoiceCase{"Standard", {}, {"open out", "open in"}},
                      ChoiceCase{"ChosenDevices48000",
                                 {USB, HDA, 48000},
                                 {"open out ALSA: USB Audio CODEC: Audio (hw:1,0)",
                                  "open in ALSA: HDA Intel PCH: ALC892 Analog (hw:0,0)"}},
                      ChoiceCase{"DefaultOutputChosenInput192000",
                                 {{}, USB, 192000},
                                 {"open out", "open in ALSA: USB Audio CODEC: Audio (hw:1,0)"}}),
    qx_test::CaseName());

// A named device that is not there fails its open with the stream's message; no other device
// is opened in its place.
TEST(StreamChoiceFailureTest, AGoneDeviceOpensNothingElse) {
    CapturedMessages messages;
    ScriptedWaveSystem system;
    system.SetDevices(Host());
    CDuplexAudio audio(system);
    audio.self = &audio;
    audio.SetStreamChoice({{"ALSA", "Scarlett 2i2"}, {}, 44100});
    EXPECT_EQ(audio.OpenOutput(nullptr), 0);
    EXPECT_FALSE(system.IsOpen(WaveDirection::Output));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"qx: Can't open WAVEMAPPER output device..."});
    audio.CloseAll();
    EXPECT_EQ(system.LiveMemoryBlocks(), 0u);
}

class OutputLevelStreamTest : public ::testing::Test {
  protected:
    static void FillTone(std::int16_t* block) {
        for (std::size_t i = 0; i < 32500; ++i) {
            block[i] = static_cast<std::int16_t>(i % 2 == 0 ? 16000 : -16000);
        }
    }
    static void KeepInput(std::int16_t* block) { inputSeen = block[0]; }

    // Plays one block and returns the values it was queued with.
    std::vector<std::int16_t> PlayOneBlock() {
        WaveBuffer* buffer = system.GiveBack(WaveDirection::Output);
        EXPECT_NE(buffer, nullptr);
        return {buffer->data, buffer->data + buffer->bufferBytes / 2};
    }

    static inline std::int16_t inputSeen = 0;
    CapturedMessages messages;
    ScriptedWaveSystem system;
    CDuplexAudio audio{system};
};

// The level scales each output block after the handler has filled it, from the next block on,
// and leaves captured blocks alone.
TEST_F(OutputLevelStreamTest, ScalesEveryPlayedBlockAfterItsHandlerAndNoCapturedOne) {
    audio.self = &audio;
    ASSERT_EQ(audio.OpenOutput(FillTone), 1);
    ASSERT_EQ(audio.OpenInput(KeepInput), 1);
    struct Step {
        double db;
        std::int16_t positive;
    };
    for (const Step& step : {Step{0.0, 16000}, Step{-20.0, 1600}, Step{-40.0, 160},
                             Step{-6.0, 8019}, Step{0.0, 16000}}) {
        ASSERT_TRUE(audio.SetOutputLevel(step.db));
        const std::vector<std::int16_t> played = PlayOneBlock();
        EXPECT_EQ(std::count(played.begin(), played.end(), step.positive), 16250) << step.db;
        EXPECT_EQ(std::count(played.begin(), played.end(), -step.positive), 16250) << step.db;
    }
    EXPECT_FALSE(audio.SetOutputLevel(-41.0));
    EXPECT_EQ(audio.OutputLevelDb(), 0.0);
    ASSERT_TRUE(audio.SetOutputLevel(-20.0));
    ASSERT_NE(system.GiveBack(WaveDirection::Input), nullptr);
    EXPECT_EQ(inputSeen, ScriptedWaveSystem::FRESH_MEMORY_SAMPLE);
    audio.CloseAll();
    EXPECT_TRUE(messages.Texts().empty());
}

}  // namespace
