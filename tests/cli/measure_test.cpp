// measure on the modelled sound card played in its own time, with a user who rewires the leads
// before each Enter; and the ways a live run can fail without hanging.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <sstream>
#include <streambuf>

#include "audio/virtual_wave_system.h"
#include "cli/measure_command.h"
#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/rewiring_user.h"
#include "tests/support/named_case.h"
#include "tests/support/scripted_wave_system.h"

namespace {

using qx_test::PrintTo;

// Catches nothing, so a CliError or any other exception escapes to the caller; MeasureFailureTest
// relies on this. Output is only gathered when RunMeasureOn returns.
CliRun Measure(WaveSystem& system, std::vector<std::string> args, std::istream& in) {
    std::ostringstream out, err;
    CommandIo io{in, out, err};
    CliRun run;
    run.exitCode = RunMeasureOn(&system, args, io);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// A line that is not a JSON object still yields an element, an empty QJsonObject, so the count
// matches the lines of text.
std::vector<QJsonObject> JsonLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    return objects;
}

TEST_F(CliTest, MeasureWalksTheUserThroughTheStages) {
    VirtualSoundCard card(100.0, 44100);
    VirtualWaveSystem system(card, false);
    DeviceUnderTest coil;
    std::string error;
    ASSERT_TRUE(ParseDeviceSpec("R=5 L=10m", coil, error));
    // One device for each stage, in the order the prompts come: open, then short, then the coil.
    RewiringUser user(card, {DeviceUnderTest::Open(), DeviceUnderTest::Short(), coil});
    std::istream keyboard(&user);
    const CliRun run = Measure(system,
                               {"--method", "2", "--rserial", "100", "--f1", "100", "--f2", "500",
                                "--blocks", "25", "--format", "json"},
                               keyboard);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // If a prompt is missing, find gives npos, the largest value. The chain below proves all three
    // prompts are present and in order: device is found, shorted is before it, and leads is before
    // shorted.
    const std::size_t leads = run.err.find("Leave the leads open");
    const std::size_t shorted = run.err.find("Short the leads together");
    const std::size_t device = run.err.find("Connect the device");
    EXPECT_LT(leads, shorted) << run.err;
    EXPECT_LT(shorted, device) << run.err;
    EXPECT_NE(device, std::string::npos) << run.err;

    const std::vector<QJsonObject> lines = JsonLines(run.out);
    // 3 stages × 25 blocks, plus the closing reading line: 75 + 1 = 76.
    ASSERT_EQ(lines.size(), 76u) << run.out;
    for (int i = 0; i < 75; ++i) {
        // Block numbers run on across the stages. Indices 0–24 are open, 25–49 are short and 50–74
        // are measure2, so index 25 is block 26 of stage short.
        const char* stage = i < 25 ? "open" : i < 50 ? "short" : "measure2";
        EXPECT_EQ(lines[i]["block"].toInt(), i + 1);
        EXPECT_EQ(lines[i]["stage"].toString().toStdString(), stage) << "block " << i + 1;
    }
    const QJsonObject& reading = lines.back();
    EXPECT_EQ(reading["blocks"].toInt(), 75);
    // The coil was given as R=5 L=10m. The fit may differ from 5 Ω by 0.15 and from 10 mH by 0.2,
    // and it must find no capacitance at all.
    EXPECT_NEAR(reading["resistance_ohm"].toDouble(), 5.0, 0.15);
    EXPECT_NEAR(reading["inductance_mh"].toDouble(), 10.0, 0.2);
    EXPECT_EQ(reading["capacitance_uf"].toDouble(), 0.0);
}

TEST_F(CliTest, MeasureWithoutPromptReadsNoInput) {
    VirtualSoundCard card(100.0, 44100);
    VirtualWaveSystem system(card, false);
    std::istringstream closed;
    const CliRun run = Measure(
        system, {"--method", "2", "--no-prompt", "--blocks", "2", "--format", "csv"}, closed);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With --no-prompt the empty stream is never read. The csv is one header plus a line for each
    // block of the three stages: 1 + 3 × 2 = 7.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7) << run.out;
    EXPECT_EQ(run.err.find("Press Enter"), std::string::npos);
}

// Leads never shorted: the short calibration ends out of range, and the reading, which
// stands, comes with one warning line that says so.
TEST_F(CliTest, MeasureEndingOutOfRangeSaysSo) {
    VirtualSoundCard card(100.0, 44100);
    // The leads stay open through every stage, so the short calibration sees open leads.
    card.SetDevice(DeviceUnderTest::Open());
    VirtualWaveSystem system(card, false);
    std::istringstream closed;
    const CliRun run = Measure(
        system, {"--method", "2", "--no-prompt", "--blocks", "6", "--format", "json"}, closed);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    // The reading still reports err_short, and the single warning must quote that same figure.
    EXPECT_EQ(lines.back()["err_short"].toDouble(), 999999.0) << run.out;
    std::vector<std::string> warnings;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (line.rfind("qx-cli: warning: ", 0) == 0) {
            warnings.push_back(line);
        }
    }
    ASSERT_EQ(warnings.size(), 1u) << run.err;
    EXPECT_EQ(warnings[0],
              "qx-cli: warning: the short calibration ended out of range (Err 999999), so the "
              "reading cannot be right");
}

// Failures of a live run end it with one line and the streams closed, never a hang.
struct LiveFailureCase {
    const char* name;
    const char* input;
    ScriptedWaveSystem::Step failing;  // Start: nothing fails, no buffer ever comes back
    // A fragment that must appear in the thrown exception's what().
    const char* message;
};

class MeasureFailureTest : public CliTest, public ::testing::WithParamInterface<LiveFailureCase> {};

TEST_P(MeasureFailureTest, EndsWithOneLine) {
    const LiveFailureCase& c = GetParam();
    ScriptedWaveSystem system;
    // Start is the row's way of saying nothing is injected, so FailNext is not called.
    if (c.failing != ScriptedWaveSystem::Step::Start) {
        system.FailNext(c.failing);
    }
    std::istringstream in(c.input);
    // The command's own errors reach the caller as exceptions; RunCli prints them.
    try {
        // Without --no-prompt the command waits for Enter. An empty input ends stdin at the first
        // prompt, and "\n" gets past it to the failing step.
        Measure(system, {"--method", "2", "--blocks", "1"}, in);
        FAIL() << "measure succeeded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // After any of these failures both directions must be closed and the scripted system must hold
    // no live memory blocks.
    EXPECT_FALSE(system.IsOpen(WaveDirection::Output));
    EXPECT_FALSE(system.IsOpen(WaveDirection::Input));
    EXPECT_EQ(system.LiveMemoryBlocks(), 0u);
}

// gtest prints the parameter with this, so a failure shows the case name rather than the struct's
// bytes.
void PrintTo(const LiveFailureCase& c, std::ostream* out) {
    *out << c.name;
}

// Each instance is named by the row's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureFailureTest,
    ::testing::Values(LiveFailureCase{"StdinClosed", "", ScriptedWaveSystem::Step::Start,
                                      "standard input ended before Enter"},
                      LiveFailureCase{"NoOutput", "\n", ScriptedWaveSystem::Step::Open,
                                      "cannot play: Can't open WAVEMAPPER output device..."},
                      // The stream's stall report or, should it come late, the command's own
                      // time limit.
                      LiveFailureCase{"NoBlocks", "\n", ScriptedWaveSystem::Step::Start,
                                      "the sound card"}),
    [](const ::testing::TestParamInfo<LiveFailureCase>& param) { return param.param.name; });

}  // namespace
