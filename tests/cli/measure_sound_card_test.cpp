// measure on a chosen sound card: devices named by the user or stored by the window, the rate
// and level, and what it says of devices it cannot use and of blocks the card dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "audio/virtual_wave_system.h"
#include "cli/cli_error.h"
#include "cli/measure_command.h"
#include "settings/sound_card_settings.h"
#include "sim/virtual_sound_card.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"
#include "tests/support/scripted_wave_system.h"
#include "tests/support/sound_devices.h"

namespace {

using qx_test::Device;
using qx_test::PrintTo;

CliRun Measure(WaveSystem& system, std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    CommandIo io{in, out, err};
    CliRun run;
    try {
        run.exitCode = RunMeasureOn(&system, args, io);
    } catch (const CliError& error) {
        run.exitCode = error.ExitCode();
        err << "qx-cli: " << error.what() << "\n";
    }
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Lines ended by a newline: a last line without one is not counted, so a cut output shows.
std::size_t EndedLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

const std::vector<int> kAll = {44100, 48000, 88200, 96000, 192000};

// A desktop's devices, on the scripted card.
std::vector<SoundDevice> Host() {
    return {Device("ALSA", "default", kAll, kAll, true),
            Device("ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)", kAll, kAll),
            Device("ALSA", "USB Audio CODEC: Audio (hw:1,0)", {44100, 48000}, {44100, 48000}),
            Device("JACK", "system", {48000}, {48000})};
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    const char* message;  // the one line on stderr
};

class MeasureRefusalTest : public CliTest, public ::testing::WithParamInterface<RefusalCase> {};

// A device the user names that is none of the host's, or more than one, and a rate the chosen
// device refuses: one line naming the candidates or the rates, nothing opened, no reading.
TEST_P(MeasureRefusalTest, SaysWhyAndOpensNothing) {
    const RefusalCase& c = GetParam();
    ScriptedWaveSystem system;
    system.SetDevices(Host());
    std::vector<std::string> args = {"--no-prompt", "--blocks", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun run = Measure(system, args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Calibrating open: "), std::string::npos) << run.err;
    for (const std::string& call : system.Calls()) {
        EXPECT_NE(call.rfind("open", 0), 0u) << call;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureRefusalTest,
    ::testing::Values(
        RefusalCase{"UnknownOutput",
                    {"--output-device", "Scarlett"},
                    2,
                    "--output-device 'Scarlett' names no output device; the output devices are "
                    "\"ALSA: default\", \"ALSA: HDA Intel PCH: ALC892 Analog (hw:0,0)\", \"ALSA: "
                    "USB Audio CODEC: Audio (hw:1,0)\", \"JACK: system\" (see qx-cli devices)"},
        RefusalCase{"AmbiguousInput",
                    {"--input-device", "hw:"},
                    2,
                    "--input-device 'hw:' names more than one input device: \"ALSA: HDA Intel "
                    "PCH: ALC892 Analog (hw:0,0)\", \"ALSA: USB Audio CODEC: Audio (hw:1,0)\"; "
                    "give more of the name"},
        RefusalCase{"RefusedRate",
                    {"--output-device", "usb", "--rate", "96000"},
                    1,
                    "qx-cli: The output device \"ALSA: USB Audio CODEC: Audio (hw:1,0)\" does "
                    "not play at 96000 Hz; it takes 44100, 48000 Hz.\n"},
        // The standard rate is a choice too.
        RefusalCase{"DeviceRefusesTheStandardRate",
                    {"--input-device", "JACK"},
                    1,
                    "The input device \"JACK: system\" does not record at 44100 Hz; it takes "
                    "48000 Hz."}),
    qx_test::CaseName());

// The modelled card at a chosen rate: the stages keep their length in time, so they take more
// blocks; the reading is the modelled coil's.
TEST_F(CliTest, MeasuresAtTheChosenRateWithStagesAsLongInTime) {
    VirtualSoundCard card(100.0, 96000);
    VirtualWaveSystem system(card, false);
    DeviceUnderTest coil;
    std::string error;
    ASSERT_TRUE(ParseDeviceSpec("R=5 L=10m", coil, error));
    card.SetDevice(coil);  // the device all along: the calibrations learn nothing useful,
                           // but the count of blocks is what is checked here
    const CliRun run =
        Measure(system, {"--method", "2", "--no-prompt", "--rate", "96000", "--level", "-6",
                         "--format", "csv", "--output-device", "modelled"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Calibrating open: 66 blocks"), std::string::npos) << run.err;
    EXPECT_EQ(EndedLines(run.out), 1u + 3u * 66u) << "the header and a line for each block";
}

// A stored device that is gone: a warning, then the run on the default device.
TEST_F(CliTest, AStoredDeviceThatIsGoneFallsBackWithAWarning) {
    {
        CRegistrySettings store(SettingsPath());
        ASSERT_EQ(WriteSoundCard(store, {"ALSA", "Scarlett 2i2 USB", "", "", 44100, 0.0}),
                  CRegistrySettings::WRITE_OK);
    }
    VirtualSoundCard card(100.0, 44100);
    VirtualWaveSystem system(card, false);
    const CliRun run =
        Measure(system, {"--method", "2", "--no-prompt", "--blocks", "1", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("qx-cli: warning: The output device \"ALSA: Scarlett 2i2 USB\" is not "
                           "available; the default output device is used instead.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(EndedLines(run.out), 1u + 3u);
}

// The modelled card with a fault: it reports one dropped block before the second block.
class DroppingCard : public VirtualWaveSystem {
  public:
    using VirtualWaveSystem::VirtualWaveSystem;
    std::uint64_t InputOverflows() const override { return reads_.fetch_add(1) >= 2 ? 1 : 0; }

  private:
    mutable std::atomic<int> reads_{0};  // the run's Start reads first, then each block
};

TEST_F(CliTest, ABlockAfterDroppedBlocksIsNamed) {
    VirtualSoundCard card(100.0, 44100);
    DroppingCard system(card, false);
    const CliRun run =
        Measure(system, {"--method", "2", "--no-prompt", "--blocks", "3", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string warning =
        "qx-cli: warning: the sound card dropped 1 block before block 2; its reading may not "
        "rest on one steady signal\n";
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("dropped", run.err.find(warning) + warning.size()), std::string::npos)
        << "one block is named, once: " << run.err;
    EXPECT_EQ(EndedLines(run.out), 1u + 9u) << "the reading itself is printed as ever";
}

}  // namespace
