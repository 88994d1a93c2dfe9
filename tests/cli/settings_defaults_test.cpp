// R serial, the frequencies and the channel swap come from the meter's settings file unless
// options override them; qx-cli never writes or creates that file.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/registry_settings.h"
#include "settings/sound_card_settings.h"
#include "tests/cli/cli_test_support.h"

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class StoredSettingsTest : public CliTest {
  protected:
    void Store(int rSerialMilliohm, int firstFreq, int secondFreq, int reverse) {
        CRegistrySettings store(SettingsPath());
        ASSERT_TRUE(store.IsOpen());
        store.WriteValue(CRegistrySettings::NAME_R_SERIAL, rSerialMilliohm);
        store.WriteValue(CRegistrySettings::NAME_FIRST_FREQ, firstFreq);
        store.WriteValue(CRegistrySettings::NAME_SECOND_FREQ, secondFreq);
        store.WriteValue(CRegistrySettings::NAME_REVERSE_INPUT, reverse);
    }

    // The first line of simulate's text output names the parameters it ran with.
    std::string SimulatedSetup(std::vector<std::string> options) {
        options.insert(options.begin(), {"simulate", "--blocks", "2"});
        const CliRun run = RunQx(options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out.substr(0, run.out.find('\n'));
    }
};

TEST_F(StoredSettingsTest, WithoutSettingsFileTheMeterDefaultsApplyAndNoFileAppears) {
    EXPECT_NE(SimulatedSetup({}).find("R serial 100 ohm, tones 100 Hz and 500 Hz"),
              std::string::npos);
    const CliRun generated = RunQx({"generate", "--seconds", "0.1", Path("signal.wav")});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "config"));
}

TEST_F(StoredSettingsTest, StoredValuesAreDefaultsThatOptionsOverrideWithoutWriting) {
    ASSERT_NO_FATAL_FAILURE(Store(47500, 200, 1000, 0));
    const std::string before = FileText(SettingsPath());

    EXPECT_NE(SimulatedSetup({}).find("R serial 47.5 ohm, tones 200 Hz and 1000 Hz"),
              std::string::npos);
    EXPECT_NE(SimulatedSetup({"--rserial", "10", "--f2", "300"})
                  .find("R serial 10 ohm, tones 200 Hz and 300 Hz"),
              std::string::npos);
    EXPECT_EQ(FileText(SettingsPath()), before);

    const CliRun generated = RunQx({"generate", "--seconds", "0.1", Path("signal.wav")});
    EXPECT_NE(generated.out.find("200 Hz + 1000 Hz"), std::string::npos) << generated.out;
    EXPECT_EQ(FileText(SettingsPath()), before);
}

// The stored swap applies to the modelled leads and the meter alike, so the reading stands;
// --no-reverse overrides it.
TEST_F(StoredSettingsTest, StoredSwapIsUsedAndCanBeOverridden) {
    const auto reading = [this](std::vector<std::string> options) {
        options.insert(options.begin(), {"simulate", "--blocks", "12", "--format", "json"});
        const CliRun run = RunQx(options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    };
    const QJsonObject straight = reading({});
    ASSERT_NO_FATAL_FAILURE(Store(100000, 100, 500, 1));
    EXPECT_EQ(reading({}), straight);
    EXPECT_EQ(reading({"--no-reverse"}), straight);
}

// A stored value the meter cannot use is named, and the option that replaces it helps.
TEST_F(StoredSettingsTest, UnusableStoredValueIsReported) {
    ASSERT_NO_FATAL_FAILURE(Store(0, 100, 500, 0));
    const CliRun refused = RunQx({"simulate"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("\"R Serial\" gives 0"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("give --rserial"), std::string::npos) << refused.err;
    EXPECT_EQ(RunQx({"simulate", "--blocks", "1", "--rserial", "100"}).exitCode, 0);
    // generate needs no R serial and does not look at it.
    EXPECT_EQ(RunQx({"generate", "--seconds", "0.1", Path("signal.wav")}).exitCode, 0);
}

// The sound card stored by the window's dialog sets generate's rate and level; options
// override them, and a stored value the meter cannot use is named.
TEST_F(StoredSettingsTest, StoredRateAndLevelAreGenerateDefaults) {
    {
        CRegistrySettings store(SettingsPath());
        ASSERT_EQ(WriteSoundCard(store, {"ALSA", "pulse", "", "", 48000, -6.0}),
                  CRegistrySettings::WRITE_OK);
    }
    const std::string before = FileText(SettingsPath());
    const CliRun stored = RunQx({"generate", "--seconds", "0.1", Path("stored.wav")});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    EXPECT_NE(stored.out.find("at 48000 Hz, output level -6.0 dB."), std::string::npos)
        << stored.out;
    const CliRun given = RunQx(
        {"generate", "--seconds", "0.1", "--rate", "96000", "--level", "0", Path("given.wav")});
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_NE(given.out.find("at 96000 Hz."), std::string::npos) << given.out;
    EXPECT_EQ(FileText(SettingsPath()), before);

    {
        CRegistrySettings store(SettingsPath());
        store.WriteValue(CRegistrySettings::NAME_SAMPLE_RATE, 22050);
        store.WriteValue(CRegistrySettings::NAME_OUTPUT_ATTENUATION, 600);
    }
    const CliRun refused = RunQx({"generate", "--seconds", "0.1", Path("bad.wav")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("\"Sample Rate\" gives 22050"), std::string::npos) << refused.err;
    const CliRun level = RunQx({"generate", "--rate", "44100", Path("bad.wav")});
    EXPECT_EQ(level.exitCode, 2);
    EXPECT_NE(level.err.find("\"Output Attenuation\" gives -60 dB"), std::string::npos)
        << level.err;
    EXPECT_EQ(
        RunQx({"generate", "--seconds", "0.1", "--rate", "44100", "--level", "-1", Path("ok.wav")})
            .exitCode,
        0);
}

}  // namespace
