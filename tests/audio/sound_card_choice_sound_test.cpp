// The sound card choice on the test's sound server (tools/sound-server.sh): its devices as
// PortAudio lists them, the drive level measured on a chosen sink at chosen rates and levels,
// a remembered device that is gone, and a rate a device refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "engine/block_analysis.h"
#include "engine/measurement_state.h"
#include "engine/output_level.h"
#include "engine/tone_generator.h"
#include "tests/support/captured_messages.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace std::chrono_literals;

constexpr int BLOCKS = 12;  // the resonators settle within the first six

const SoundDeviceId DEFAULT_DEVICE{"ALSA", "default"};
const SoundDeviceId AUX{"ALSA", "qx_aux"};
const SoundDeviceId AUX_MONITOR{"ALSA", "qx_aux_monitor"};
const SoundDeviceId ONLY_44100{"ALSA", "qx_only44100"};

bool SoundRequired() {
    const char* v = std::getenv("QX_REQUIRE_SOUND");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// The drive levels of both tones after each analysed block; called on the input's thread.
class DriveLog : public RefreshTarget {
  public:
    void RequestRefresh() override {
        const int n = count_.load();
        if (n < static_cast<int>(levels_.size())) {
            levels_[n] = {measurementState.driveLevel1, measurementState.driveLevel2};
            count_.store(n + 1);
        }
    }
    int Count() const { return count_.load(); }
    std::array<double, 2> At(int n) const { return levels_[n]; }

  private:
    std::array<std::array<double, 2>, 64> levels_{};
    std::atomic<int> count_{0};
};

void StartShortCalibration(int rate) {
    ResetMeasurementState();
    measurementState.blockSampleCount.store(32500);
    SetMode(MODE_CAL_SHORT);
    BeginMeasurement(100.0, 100.0, 500.0, rate);
    PrepareGenerator(static_cast<std::uint32_t>(rate));
}

// The drive levels that the generator's own signal at `rate` and `db` gives once settled.
std::array<double, 2> ExpectedDrive(int rate, double db) {
    StartShortCalibration(rate);
    std::vector<std::int16_t> block(32500);
    for (int k = 0; k < BLOCKS; ++k) {
        FillOutputBlock(block.data());
        ScaleSamples(block.data(), block.size(), OutputLevelScale(db));
        ProcessInputBlock(block.data());
    }
    return {measurementState.driveLevel1, measurementState.driveLevel2};
}

// The host's devices, or a skip when there is no sound server.
class SoundServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        devices = system.Devices();
        if (FindDevice(devices, WaveDirection::Output, AUX) == nullptr) {
            if (SoundRequired()) {
                FAIL() << "the test's sound server and its devices are missing";
            }
            GTEST_SKIP() << "no test sound server (tools/run-tests.sh starts one)";
        }
    }
    void TearDown() override { ResetMeasurementState(); }

    PortAudioWaveSystem system;
    std::vector<SoundDevice> devices;
};

TEST_F(SoundServerTest, ListsTheServersDevicesWithTheRatesEachTakes) {
    const std::vector<int> all(OFFERED_SAMPLE_RATES.begin(), OFFERED_SAMPLE_RATES.end());
    const SoundDevice* host = FindDevice(devices, WaveDirection::Output, {});
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->id, DEFAULT_DEVICE);
    EXPECT_EQ(FindDevice(devices, WaveDirection::Input, {}), host);
    EXPECT_EQ(host->outputRates, all);
    EXPECT_EQ(host->inputRates, all);
    const SoundDevice* aux = FindDevice(devices, WaveDirection::Output, AUX);
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->outputRates, all);
    EXPECT_FALSE(aux->Serves(WaveDirection::Input)) << "a sink is no source";
    const SoundDevice* monitor = FindDevice(devices, WaveDirection::Input, AUX_MONITOR);
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(monitor->Serves(WaveDirection::Output));
    const SoundDevice* only = FindDevice(devices, WaveDirection::Output, ONLY_44100);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->outputRates, std::vector<int>{44100});
}

struct DriveCase {
    const char* name;
    SoundDeviceId output, input;
    int rate;
    double db;
    bool heard;  // the input hears the output
};

class DriveLevelTest : public SoundServerTest, public ::testing::WithParamInterface<DriveCase> {};

// Both tones come back at the generator's level, scaled by the output level, from the chosen
// sink's monitor at the chosen rate; a sink that the input does not listen to stays unheard,
// so the choice did reach the host.
TEST_P(DriveLevelTest, TheChosenSinkCarriesTheToneAtTheChosenRateAndLevel) {
    const DriveCase& c = GetParam();
    const std::array<double, 2> expected = ExpectedDrive(c.rate, c.db);
    CapturedMessages messages;
    StartShortCalibration(c.rate);
    DisplayValues display;
    DriveLog log;
    AttachDisplay(&display, &log);
    CDuplexAudio audio(system);
    audio.self = &audio;
    audio.SetStreamChoice({c.output, c.input, c.rate});
    ASSERT_TRUE(audio.SetOutputLevel(c.db));
    ASSERT_EQ(audio.OpenOutput(FillOutputBlock), 1);
    ASSERT_EQ(audio.OpenInput(ProcessInputBlock), 1);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (log.Count() < BLOCKS && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    audio.CloseAll();
    ASSERT_GE(log.Count(), BLOCKS) << "blocks captured";
    EXPECT_TRUE(messages.Texts().empty());

    const std::array<double, 2> got = log.At(BLOCKS - 1);
    std::cout << c.name << ": " << c.rate << " Hz, " << c.db << " dB: drive levels " << got[0]
              << " / " << got[1] << ", expected " << expected[0] << " / " << expected[1]
              << "; input overflows " << system.InputOverflows() << ", output underflows "
              << system.OutputUnderflows() << '\n';
    for (int tone = 0; tone < 2; ++tone) {
        if (c.heard) {
            EXPECT_NEAR(got[tone], expected[tone], 0.03 * expected[tone]) << "tone " << tone + 1;
        } else {
            EXPECT_LT(got[tone], 0.001 * expected[tone]) << "tone " << tone + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DriveLevelTest,
    ::testing::Values(DriveCase{"DefaultDevices", {}, {}, 44100, 0.0, true},
                      DriveCase{"AuxSinkAt44100", AUX, AUX_MONITOR, 44100, 0.0, true},
                      DriveCase{"AuxSinkAt48000", AUX, AUX_MONITOR, 48000, 0.0, true},
                      DriveCase{"AuxSinkAtMinus20dB", AUX, AUX_MONITOR, 48000, -20.0, true},
                      DriveCase{"AuxSinkUnheardOnTheDefaultMonitor", AUX, {}, 44100, 0.0, false}),
    qx_test::CaseName());

// A remembered device that the host no longer has gives way to the default with one note, and
// the stream then runs on the default devices.
TEST_F(SoundServerTest, ARememberedDeviceThatIsGoneFallsBackToTheDefault) {
    const SettledChoice settled = SettleChoice(devices, {{"ALSA", "qx_gone"}, AUX_MONITOR, 48000});
    ASSERT_EQ(settled.status, ChoiceStatus::Ready);
    EXPECT_EQ(settled.notes,
              std::vector<std::string>{"The output device \"ALSA: qx_gone\" is not available; "
                                       "the default output device is used instead."});
    EXPECT_EQ(settled.choice.output, SoundDeviceId{});
    EXPECT_EQ(settled.choice.input, AUX_MONITOR);
    CapturedMessages messages;
    CDuplexAudio audio(system);
    audio.self = &audio;
    audio.SetStreamChoice(settled.choice);
    EXPECT_EQ(audio.OpenOutput(nullptr), 1);
    EXPECT_EQ(audio.OpenInput(nullptr), 1);
    audio.CloseAll();
    EXPECT_TRUE(messages.Texts().empty());

    // Named outright, the gone device opens nothing in its place.
    audio.SetStreamChoice({{"ALSA", "qx_gone"}, {}, 44100});
    EXPECT_EQ(audio.OpenOutput(nullptr), 0);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"qx: Can't open WAVEMAPPER output device..."});
    audio.CloseAll();
}

// A rate that the chosen output refuses is said before anything opens.
TEST_F(SoundServerTest, ARateTheDeviceRefusesIsRefusedBeforeAnythingOpens) {
    const SettledChoice at48000 = SettleChoice(devices, {ONLY_44100, {}, 48000});
    EXPECT_EQ(at48000.status, ChoiceStatus::RateRefused);
    EXPECT_EQ(at48000.refusal,
              "The output device \"ALSA: qx_only44100\" does not play at 48000 Hz; it takes "
              "44100 Hz.");
    EXPECT_EQ(SettleChoice(devices, {ONLY_44100, {}, 44100}).status, ChoiceStatus::Ready);
}

}  // namespace
