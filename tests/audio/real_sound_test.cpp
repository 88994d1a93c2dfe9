#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "engine/block_analysis.h"
#include "engine/measurement_state.h"
#include "engine/tone_generator.h"
#include "tests/support/captured_messages.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace std::chrono_literals;

constexpr int BLOCKS = 12;  // about 4.4 s; the resonators settle within the first six

struct Levels {
    double drive1 = 0, sense1 = 0, drive2 = 0, sense2 = 0, gain1 = 0, gain2 = 0, err = 0;
};

Levels CurrentLevels() {
    const MeasurementState& s = measurementState;
    return {s.driveLevel1, s.senseLevel1, s.driveLevel2, s.senseLevel2,
            s.gain1,       s.gain2,       s.errValue};
}

// Keeps the levels of every analysed block; called on the input's stream thread.
class LevelLog : public RefreshTarget {
  public:
    void RequestRefresh() override {
        const int n = count_.load();
        if (n < static_cast<int>(levels_.size())) {
            levels_[n] = CurrentLevels();
            count_.store(n + 1);
        }
    }
    int Count() const { return count_.load(); }
    const Levels& At(int n) const { return levels_[n]; }

  private:
    std::array<Levels, 64> levels_{};
    std::atomic<int> count_{0};
};

bool SoundRequired() {
    const char* v = std::getenv("QX_REQUIRE_SOUND");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

void StartShortCalibration() {
    ResetMeasurementState();
    measurementState.blockSampleCount.store(32500);
    SetMode(MODE_CAL_SHORT);
    BeginMeasurement(100.0, 100.0, 500.0, 44100);
    PrepareGenerator(44100);
}

// The levels that the generator's own signal gives once the resonators have settled.
Levels ExpectedLevels() {
    StartShortCalibration();
    std::vector<std::int16_t> block(32500);
    for (int k = 0; k < BLOCKS; ++k) {
        FillOutputBlock(block.data());
        ProcessInputBlock(block.data());
    }
    return CurrentLevels();
}

class RealSoundTest : public ::testing::Test {
  protected:
    void TearDown() override { ResetMeasurementState(); }
    CapturedMessages messages;
};

// On the server's monitor loop the capture equals what was played: both tones come back at the
// generator's level on both channels, and a short-lead calibration keeps gains of 1 and an Err
// near 0.
TEST_F(RealSoundTest, BothTonesComeBackOnBothChannelsAndShortCalibrationBalances) {
    const Levels expected = ExpectedLevels();
    StartShortCalibration();
    DisplayValues display;
    LevelLog log;
    AttachDisplay(&display, &log);

    PortAudioWaveSystem system;
    CDuplexAudio audio(system);
    audio.self = &audio;
    if (audio.OpenOutput(FillOutputBlock) != 1) {
        if (SoundRequired()) {
            FAIL() << "no sound output although QX_REQUIRE_SOUND is set";
        }
        GTEST_SKIP() << "no sound server";
    }
    ASSERT_EQ(audio.OpenInput(ProcessInputBlock), 1);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (log.Count() < BLOCKS && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    audio.CloseAll();
    ASSERT_GE(log.Count(), BLOCKS) << "blocks captured";
    EXPECT_TRUE(messages.Texts().empty());

    const Levels& got = log.At(BLOCKS - 1);
    std::cout << "expected tone levels " << expected.drive1 << " / " << expected.drive2
              << "; captured drive " << got.drive1 << " / " << got.drive2 << ", sense "
              << got.sense1 << " / " << got.sense2 << "; gains " << got.gain1 << " / " << got.gain2
              << "; Err " << got.err << "; input overflows " << system.InputOverflows()
              << ", output underflows " << system.OutputUnderflows() << '\n';
    const double tolerance = 0.03;
    EXPECT_NEAR(got.drive1, expected.drive1, tolerance * expected.drive1);
    EXPECT_NEAR(got.sense1, expected.drive1, tolerance * expected.drive1);
    EXPECT_NEAR(got.drive2, expected.drive2, tolerance * expected.drive2);
    EXPECT_NEAR(got.sense2, expected.drive2, tolerance * expected.drive2);
    EXPECT_NEAR(got.gain1, 1.0, 1e-3);
    EXPECT_NEAR(got.gain2, 1.0, 1e-3);
    EXPECT_LT(std::fabs(got.err), 20.0) << "Err in ten-thousandths";
}

// With no sound device at all, Start shows the output's open message, nothing else reaches the
// user or stderr (the sound libraries probe loudly), and Stop stays silent.
TEST(NoSoundDeviceTest, StartShowsTheOutputOpenMessageAndTheLibrariesStayQuiet) {
    const char* previous = std::getenv("PULSE_SERVER");
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("PULSE_SERVER", "unix:/nonexistent/qx-no-server", 1);
    CapturedMessages messages;
    ::testing::internal::CaptureStderr();
    int opened = 0;
    {
        PortAudioWaveSystem system;
        CDuplexAudio audio(system);
        audio.self = &audio;
        opened = audio.OpenOutput(FillOutputBlock);
        audio.CloseAll();
    }
    const std::string chatter = ::testing::internal::GetCapturedStderr();
    if (saved.has_value()) {
        ::setenv("PULSE_SERVER", saved->c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
    if (opened == 1) {
        GTEST_SKIP() << "a sound device answers without the sound server";
    }
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"qx: Can't open WAVEMAPPER output device..."});
    EXPECT_EQ(chatter, "");
}

// A sound server of the test's own, found through HOME and XDG_RUNTIME_DIR while it lives.
class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(const std::string& name)
        : dir_(::testing::TempDir() + "qx-" + name + "-" + std::to_string(::getpid())) {
        for (const char* variable : {"HOME", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(variable);
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        started_ = std::system(Script("start").c_str()) == 0;
        if (started_) {
            ::setenv("HOME", (dir_ + "/home").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
        }
    }
    ~PrivateSoundServer() {
        Signal(SIGCONT);
        std::system(Script("stop").c_str());
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        const char* variables[] = {"HOME", "XDG_RUNTIME_DIR"};
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i].has_value()) {
                ::setenv(variables[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(variables[i]);
            }
        }
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool Started() const { return started_; }

    // Removes every null sink, as when the sound cards are unplugged; true when they were
    // there.
    bool RemoveSinks() const {
        return std::system("pactl unload-module module-null-sink >/dev/null 2>&1") == 0;
    }

    // Sends a signal to the server process; false when its process id is unknown.
    bool Signal(int signal) const {
        std::ifstream file(dir_ + "/runtime/pulse/pid");
        pid_t pid = 0;
        return static_cast<bool>(file >> pid) && pid > 0 && ::kill(pid, signal) == 0;
    }

  private:
    std::string Script(const char* action) const {
        return std::string("'") + QX_SOUND_SERVER_SCRIPT + "' " + action + " '" + dir_ +
               "' >/dev/null 2>&1";
    }

    std::string dir_;
    std::vector<std::optional<std::string>> saved_;
    bool started_ = false;
};

struct ServerFault {
    const char* name;
    int signal;   // sent to the server; 0 for none
    bool frozen;  // the server stops answering rather than going away
    // Played on the second sink and recorded from its monitor, chosen by name; the fault is the
    // removal of the sinks. (While another sink is left, the server moves the streams there.)
    bool sinksRemoved = false;
};

const ServerFault SERVER_FAULTS[] = {
    {"Killed", SIGKILL, false},
    {"Frozen", SIGSTOP, true},
    {"ChosenSinksRemoved", 0, false, true},
};

class ServerFaultTest : public ::testing::TestWithParam<ServerFault> {
  protected:
    void TearDown() override { ResetMeasurementState(); }
};

// A sound server that dies or hangs mid-run, or the chosen devices that vanish, never hang the
// program: the stall is reported within three block times and a second, and Stop returns
// within a second.
TEST_P(ServerFaultTest, StallIsReportedAndStopReturnsWithinASecond) {
    const ServerFault& fault = GetParam();
    PrivateSoundServer server(fault.name);
    if (!server.Started()) {
        if (SoundRequired()) {
            FAIL() << "could not start a sound server of the test's own";
        }
        GTEST_SKIP() << "no sound server available";
    }
    CapturedMessages messages;
    StartShortCalibration();
    DisplayValues display;
    LevelLog log;
    AttachDisplay(&display, &log);
    std::atomic<bool> stalled{false};
    {
        PortAudioWaveSystem system;
        CDuplexAudio audio(system);
        audio.self = &audio;
        audio.SetStallHandler([&stalled] { stalled.store(true); });
        if (fault.sinksRemoved) {
            audio.SetStreamChoice({{"ALSA", "qx_aux"}, {"ALSA", "qx_aux_monitor"}, 44100});
        }
        ASSERT_EQ(audio.OpenOutput(FillOutputBlock), 1);
        ASSERT_EQ(audio.OpenInput(ProcessInputBlock), 1);
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (log.Count() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(log.Count(), 2) << "the stream ran";

        if (fault.sinksRemoved) {
            ASSERT_TRUE(server.RemoveSinks());
        } else {
            ASSERT_TRUE(server.Signal(fault.signal));
        }
        const auto faulted = std::chrono::steady_clock::now();
        while (!stalled.load() && std::chrono::steady_clock::now() < faulted + 5s) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(stalled.load());
        const auto stallTime = std::chrono::steady_clock::now() - faulted;
        EXPECT_LT(stallTime, 3 * 369ms + 1s);

        const auto stopping = std::chrono::steady_clock::now();
        audio.CloseAll();
        const auto stopTime = std::chrono::steady_clock::now() - stopping;
        std::cout << fault.name << ": stall reported after "
                  << std::chrono::duration<double>(stallTime).count() << " s, Stop took "
                  << std::chrono::duration<double>(stopTime).count() << " s\n";
        EXPECT_LT(stopTime, 1s);
        if (fault.frozen) {
            EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"qx: Can't reset audio in",
                                                                  "qx: Can't reset audio out"}));
            server.Signal(SIGCONT);  // lets the abandoned streams stop before PortAudio ends
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ServerFaultTest, ::testing::ValuesIn(SERVER_FAULTS),
                         qx_test::CaseName());

}  // namespace
