// qx-cli devices: what the sound system offers, as text and as JSON.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sstream>

#include "cli/devices_command.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/scripted_wave_system.h"

namespace {

// Builds a device with a host and name as its id, channel counts and rate lists. Callers set the
// default flags themselves.
SoundDevice Device(const char* host, const char* name, int in, int out, std::vector<int> inRates,
                   std::vector<int> outRates) {
    SoundDevice d;
    d.id = {host, name};
    d.inputChannels = in;
    d.outputChannels = out;
    d.inputRates = std::move(inRates);
    d.outputRates = std::move(outRates);
    return d;
}

// Runs the devices command against the given WaveSystem instead of the machine's sound system,
// with an empty stdin. Stdout and stderr are caught as strings.
CliRun Devices(WaveSystem& system, const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    CommandIo io{in, out, err};
    CliRun run;
    run.exitCode = RunDevicesOn(&system, args, io);
    run.out = out.str();
    run.err = err.str();
    return run;
}

class DevicesTest : public ::testing::Test {
  protected:
    // Three devices, in this order: a card marked default for both directions, an output-only OSS
    // device, and an input-only monitor also marked as default input. Both expected outputs keep
    // this order.
    void SetUp() override {
        SoundDevice card = Device("ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)", 2, 8,
                                  {44100, 48000, 96000}, {44100, 48000, 96000, 192000});
        card.defaultOutput = card.defaultInput = true;
        SoundDevice monitor = Device("ALSA", "monitor \"A\"", 2, 0, {48000}, {});
        monitor.defaultInput = true;
        system.SetDevices({card, Device("OSS", "/dev/dsp", 0, 2, {}, {44100}), monitor});
    }
    ScriptedWaveSystem system;
};

TEST_F(DevicesTest, TextNamesEachDeviceWithWhatItPlaysAndRecords) {
    const CliRun run = Devices(system, {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each device gets one line with its host and name, plus its default marks in parentheses.
    // Then comes output before input, with "input:" padded to line up. A direction with zero
    // channels gets no line, as with the OSS device's input and the monitor's output.
    EXPECT_EQ(run.out,
              "ALSA: HDA Intel PCH: ALC892 Analog (hw:0,0) (default output and input)\n"
              "  output: 8 channels; 44100, 48000, 96000, 192000 Hz\n"
              "  input:  2 channels; 44100, 48000, 96000 Hz\n"
              "OSS: /dev/dsp\n"
              "  output: 2 channels; 44100 Hz\n"
              "ALSA: monitor \"A\" (default input)\n"
              "  input:  2 channels; 48000 Hz\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(DevicesTest, JsonCarriesTheSameInOneDocument) {
    const CliRun run = Devices(system, {"--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The whole JSON document is on one line, ending in the only newline.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    const QJsonArray devices = document.object()["devices"].toArray();
    ASSERT_EQ(devices.size(), 3);
    const QJsonObject card = devices[0].toObject();
    EXPECT_EQ(card["host_api"].toString(), QStringLiteral("ALSA"));
    EXPECT_EQ(card["name"].toString(), QStringLiteral("HDA Intel PCH: ALC892 Analog (hw:0,0)"));
    EXPECT_EQ(card["output_channels"].toInt(), 8);
    EXPECT_EQ(card["output_rates"].toArray(), (QJsonArray{44100, 48000, 96000, 192000}));
    EXPECT_EQ(card["input_rates"].toArray(), (QJsonArray{44100, 48000, 96000}));
    EXPECT_TRUE(card["default_output"].toBool());
    const QJsonObject monitor = devices[2].toObject();
    EXPECT_EQ(monitor["name"].toString(), QStringLiteral("monitor \"A\""));
    // A device with no output rates still has the key, holding an empty array.
    EXPECT_EQ(monitor["output_rates"].toArray(), QJsonArray{});
    EXPECT_FALSE(monitor["default_output"].toBool());
    EXPECT_TRUE(monitor["default_input"].toBool());
}

TEST(DevicesEmptyTest, NoDeviceIsSaidInBothFormats) {
    ScriptedWaveSystem none;
    // With no devices, text prints a sentence and JSON prints an empty devices array.
    EXPECT_EQ(Devices(none, {}).out, "No sound device plays or records 16-bit stereo.\n");
    EXPECT_EQ(Devices(none, {"--format", "json"}).out, "{\"devices\":[]}\n");
}

// The JSON is what Qt's writer made of the same list before, byte for byte, whatever the
// names hold: quotes, backslashes, control characters, UTF-8, bytes that are not UTF-8.
TEST(DevicesJsonTest, IsWhatQtWritesForAnyName) {
    // The names cover a quote, a backslash, control characters, valid multibyte UTF-8, bytes that
    // are not valid UTF-8, and a forward slash.
    const std::vector<std::string> names = {"plain",
                                            "quote \" back \\ slash",
                                            "tab\tnl\ncr\rbs\bff\f\x01\x1f\x7f",
                                            "\xce\xa9 \xe2\x80\xa8 \xf0\x9f\x8e\xb5",
                                            "bad \xff\xfe \xc3",
                                            "/ slash"};
    std::vector<SoundDevice> devices;
    QJsonArray list;
    for (const std::string& name : names) {
        SoundDevice d = Device("ALSA", name.c_str(), 2, 2, {48000}, {44100, 48000});
        // Only the first device is marked as default input, so both values of the flag appear.
        d.defaultInput = name == "plain";
        devices.push_back(d);
        QJsonArray in{48000}, out{44100, 48000};
        // The expected object uses the same keys and values the command is asked to print. Qt's
        // compact writer then gives the reference bytes.
        list.append(QJsonObject{
            {"host_api", QStringLiteral("ALSA")},
            {"name", QString::fromStdString(name)},
            {"output_channels", 2},
            {"input_channels", 2},
            {"output_rates", out},
            {"input_rates", in},
            {"default_output", false},
            {"default_input", d.defaultInput},
        });
    }
    ScriptedWaveSystem system;
    system.SetDevices(devices);
    // Compact output, plus the one newline the command ends with.
    const std::string qt =
        QJsonDocument(QJsonObject{{"devices", list}}).toJson(QJsonDocument::Compact).toStdString() +
        "\n";
    EXPECT_EQ(Devices(system, {"--format", "json"}).out, qt);
}

}  // namespace
