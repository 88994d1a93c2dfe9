// R serial, the frequencies and the channel swap come from the meter's settings file unless
// options override them; qx-cli never writes or creates that file.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "settings/registry_settings.h"
#include "settings/sound_card_settings.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// Reads the whole file as raw bytes, so comparing two snapshots shows whether qx-cli rewrote the
// settings file in any way, including a rewrite with the same values.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class StoredSettingsTest : public CliTest {
  protected:
    // R serial is stored in milliohm (47500 gives "47.5 ohm"), and reverse is 0 or 1. The ASSERT
    // inside this void helper returns only from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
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
        // The subcommand and its fixed options go in front, so the caller's options come after
        // them on the command line.
        options.insert(options.begin(), {"simulate", "--method", "2", "--blocks", "2"});
        const CliRun run = RunQx(options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // With no newline, find gives npos and substr keeps the whole output.
        return run.out.substr(0, run.out.find('\n'));
    }
};

// Neither simulate nor generate may create the settings file, so the config directory stays empty
// after both runs.
TEST_F(StoredSettingsTest, WithoutSettingsFileTheMeterDefaultsApplyAndNoFileAppears) {
    EXPECT_NE(SimulatedSetup({}).find("R serial 100 ohm, tones 100 Hz and 500 Hz"),
              std::string::npos);
    const CliRun generated = RunQx({"generate", "--seconds", "0.1", Path("signal.wav")});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "config"));
}

TEST_F(StoredSettingsTest, StoredValuesAreDefaultsThatOptionsOverrideWithoutWriting) {
    // 47500 milliohm is stored here and must come back as "R serial 47.5 ohm".
    ASSERT_NO_FATAL_FAILURE(Store(47500, 200, 1000, 0));
    const std::string before = FileText(SettingsPath());

    EXPECT_NE(SimulatedSetup({}).find("R serial 47.5 ohm, tones 200 Hz and 1000 Hz"),
              std::string::npos);
    // Only R serial and the second tone are given, so the first tone still comes from the stored
    // 200 Hz.
    EXPECT_NE(SimulatedSetup({"--rserial", "10", "--f2", "300"})
                  .find("R serial 10 ohm, tones 200 Hz and 300 Hz"),
              std::string::npos);
    // The overriding options must not be written back to the file.
    EXPECT_EQ(FileText(SettingsPath()), before);

    const CliRun generated = RunQx({"generate", "--seconds", "0.1", Path("signal.wav")});
    // generate takes its tones from the stored first and second frequencies too.
    EXPECT_NE(generated.out.find("200 Hz + 1000 Hz"), std::string::npos) << generated.out;
    EXPECT_EQ(FileText(SettingsPath()), before);
}

// The stored swap applies to the modelled leads and the meter alike, so the reading stands;
// --no-reverse overrides it.
TEST_F(StoredSettingsTest, StoredSwapIsUsedAndCanBeOverridden) {
    // Twelve blocks in json form one reading; equal objects mean equal readings.
    const auto reading = [this](std::vector<std::string> options) {
        options.insert(options.begin(),
                       {"simulate", "--method", "2", "--blocks", "12", "--format", "json"});
        const CliRun run = RunQx(options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    };
    // Taken before any settings file exists, so it uses the defaults with no swap.
    const QJsonObject straight = reading({});
    // 100000 milliohm, 100 Hz and 500 Hz equal the defaults, so the swap flag is the only
    // difference from the straight run.
    ASSERT_NO_FATAL_FAILURE(Store(100000, 100, 500, 1));
    EXPECT_EQ(reading({}), straight);
    EXPECT_EQ(reading({"--no-reverse"}), straight);
}

// A stored value the dialog would refuse, and a settings file that cannot be used, give the
// default in their place and one warning line, and only when the run would have taken them.
struct StoredCase {
    const char* name;
    // Builds whatever sits at the settings path: text, a FIFO, a directory or an oversized file.
    std::function<void(const std::string& path)> make;  // the settings file
    std::vector<std::string> args;
    const char* setup;    // a fragment of simulate's first line, or of generate's output
    const char* warning;  // a fragment of the one warning line; nullptr: no warning
};

// Lets gtest print a failing case by its name alone.
void PrintTo(const StoredCase& c, std::ostream* out) {
    *out << c.name;
}

// The text is captured by value, so the returned maker outlives the argument. Writing is binary,
// so the bytes land as given.
std::function<void(const std::string&)> Text(std::string text) {
    return [text](const std::string& path) { std::ofstream(path, std::ios::binary) << text; };
}

// Keys are written with %20 for the space, in the same form as the other stored keys. Reverse
// Input is fixed at 0, so only the three given values can be refused.
std::function<void(const std::string&)> Values(const std::string& rSerial, const std::string& first,
                                               const std::string& second = "500") {
    return Text("[General]\nR%20Serial=" + rSerial + "\nFirst%20Freq=" + first +
                "\nSecond%20Freq=" + second + "\nReverse%20Input=0\n");
}

// The dialog's values as the meter stores them, and the sound card's rate and attenuation as
// given.
std::function<void(const std::string&)> Card(const std::string& rate,
                                             const std::string& attenuation) {
    // R serial 100000 milliohm and tones of 100 and 500 Hz are acceptable values, so any warning
    // comes from the rate or the attenuation.
    return Text(
        "[General]\nR%20Serial=100000\nFirst%20Freq=100\nSecond%20Freq=500\n"
        "Reverse%20Input=0\nSample%20Rate=" +
        rate + "\nOutput%20Attenuation=" + attenuation + "\n");
}

class StoredValueTest : public CliTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValueTest, DefaultStandsInWithOneWarning) {
    const StoredCase& c = GetParam();
    // The maker writes straight to the path, so the directory has to exist first.
    std::filesystem::create_directories(std::filesystem::path(SettingsPath()).parent_path());
    ASSERT_NO_FATAL_FAILURE(c.make(SettingsPath()));
    std::vector<std::string> args = c.args;
    // generate needs an output file as its last argument. The cases leave it out because the path
    // depends on the fixture's directory.
    if (args.front() == "generate") {
        args.push_back(Path("signal.wav"));
    }
    const CliRun run = RunQx(args);
    // A refused setting never fails the run. It only adds a warning.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(c.setup), std::string::npos) << run.out;
    // Other warnings (of the reading) may follow; one line at most is about the settings.
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) {
        // Only lines that mention "setting" count, which keeps warnings about the reading itself
        // out of the tally.
        if (line.find("setting") != std::string::npos) {
            lines.push_back(line);
        }
    }
    if (c.warning == nullptr) {
        EXPECT_TRUE(lines.empty()) << run.err;
    } else {
        ASSERT_EQ(lines.size(), 1u) << run.err;
        // rfind with position 0 matches only at the start, so this checks that the line begins
        // with the prefix.
        EXPECT_EQ(lines[0].rfind("qx-cli: warning: ", 0), 0u) << run.err;
        EXPECT_NE(lines[0].find(c.warning), std::string::npos) << run.err;
    }
}

const std::vector<std::string> kSimulate = {"simulate", "--method", "2", "--blocks", "12"};
const std::vector<std::string> kGenerate = {"generate", "--seconds", "0.1"};

// The options go after the simulate base, so a case can give values that take the place of the
// stored ones.
std::vector<std::string> With(std::vector<std::string> more) {
    std::vector<std::string> args = kSimulate;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// When no warning is expected, the run never took the bad value. In GenerateTakesNoRserial, R
// serial 0 goes unread by generate. When options supply every value, an unusable file is never
// read. The largest R serial, 4294967295 milliohm, is 4294967.295 ohm and prints as 4.29497e+06.
// The smallest, 1 milliohm, is 0.001 ohm.
const StoredCase kStoredCases[] = {
    {"RserialZero", Values("0", "100"), kSimulate, "R serial 100 ohm",
     "\"R Serial\" gives 0 ohm, not 0.001 to 4294967.295 ohm; using the default R serial 100 "
     "ohm"},
    {"RserialNotANumber", Values("nan", "100"), kSimulate, "R serial 100 ohm",
     "\"R Serial\" is missing or not a whole number"},
    {"RserialHighestTheDialogShows", Values("4294967295", "100"), kSimulate,
     "R serial 4.29497e+06 ohm", nullptr},
    {"RserialLowest", Values("1", "100"), kSimulate, "R serial 0.001 ohm", nullptr},
    {"FirstFrequencyBelowTheDialogsRange", Values("100000", "5"), kSimulate,
     "tones 100 Hz and 500 Hz", "\"First Freq\" gives 5 Hz, not 20 to 1000 Hz"},
    {"SecondFrequencyAboveTheDialogsRange", Values("100000", "100", "2000"), kSimulate,
     "tones 100 Hz and 500 Hz", "\"Second Freq\" gives 2000 Hz, not 50 to 1000 Hz"},
    {"SeveralInOneLine", Values("0", "5"), kSimulate, "R serial 100 ohm, tones 100 Hz",
     "\"R Serial\" gives 0 ohm, not 0.001 to 4294967.295 ohm; \"First Freq\" gives 5 Hz"},
    {"EmptyFile", Text(""), kSimulate, "R serial 100 ohm, tones 100 Hz and 500 Hz",
     "\"Reverse Input\" is missing"},
    {"OptionsReplaceTheRefusedValues", Values("0", "5"), With({"--rserial", "100", "--f1", "100"}),
     "R serial 100 ohm, tones 100 Hz", nullptr},
    {"GenerateTakesNoRserial",
     Values("0", "200"),
     {"generate", "--seconds", "0.1"},
     "200 Hz + 500 Hz",
     nullptr},
    {"RateNotANumber", Card("nan", "0"), kGenerate, "at 44100 Hz", "\"Sample Rate\" is \"nan\""},
    {"RateNegative", Card("-1", "0"), kGenerate, "at 44100 Hz", "\"Sample Rate\" is \"-1\""},
    {"RateInHex", Card("0x10", "0"), kGenerate, "at 44100 Hz", "\"Sample Rate\" is \"0x10\""},
    {"RateWithExponent", Card("1e9", "0"), kGenerate, "at 44100 Hz",
     "\"Sample Rate\" is \"1e9\", not one of 44100, 48000"},
    {"RateZero", Card("0", "0"), kGenerate, "at 44100 Hz", "\"Sample Rate\" is \"0\""},
    {"RateBeyondInt", Card("4294967295", "0"), kGenerate, "at 44100 Hz",
     "\"Sample Rate\" is \"4294967295\""},
    {"AttenuationNotANumber", Card("48000", "nan"), kGenerate, "at 48000 Hz.",
     "\"Output Attenuation\" is \"nan\""},
    {"AttenuationNegative", Card("48000", "-1"), kGenerate, "at 48000 Hz.",
     "\"Output Attenuation\" is \"-1\""},
    {"AttenuationInHex", Card("48000", "0x10"), kGenerate, "at 48000 Hz.",
     "\"Output Attenuation\" is \"0x10\""},
    {"AttenuationWithExponent", Card("48000", "1e9"), kGenerate, "at 48000 Hz.",
     "\"Output Attenuation\" is \"1e9\", not a whole number"},
    {"BothInOneLine", Card("nan", "nan"), kGenerate, "at 44100 Hz.",
     "\"Sample Rate\" is \"nan\", not one of 44100, 48000, 88200, 96000, 192000 Hz; \"Output "
     "Attenuation\" is \"nan\", not a whole number of tenths of a dB from 0 to 400; using the "
     "default sample rate 44100 Hz, output level 0 dB"},
    {"RateAndAttenuationUsable", Card("48000", "60"), kGenerate, "output level -6.0 dB", nullptr},
    {"Pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, kSimulate,
     "R serial 100 ohm",
     "cannot be used (it is not a regular file); using the default R serial 100 ohm, first "
     "frequency 100 Hz, second frequency 500 Hz, no channel swap"},
    {"PipeAndEveryValueGiven",
     [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     With({"--rserial", "47", "--f1", "200", "--f2", "700", "--no-reverse"}), "R serial 47 ohm",
     nullptr},
    {"PipeForGenerate",
     [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     {"generate", "--seconds", "0.1"},
     "100 Hz + 500 Hz",
     "using the default first frequency 100 Hz, second frequency 500 Hz"},
    {"Directory", [](const std::string& path) { std::filesystem::create_directory(path); },
     kSimulate, "R serial 100 ohm", "(it is not a regular file)"},
    {"LargerThanAnySettingsFile",
     [](const std::string& path) {
         // A valid file is written first, so only its size can make it unusable.
         Values("47000", "200")(path);
         // Growing the file to 2 MiB pads it past the 1 MiB limit named in the warning.
         std::filesystem::resize_file(path, 2 * 1024 * 1024);
     },
     kSimulate, "R serial 100 ohm, tones 100 Hz", "(it is larger than 1 MiB"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredValueTest, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<StoredCase>& param) {
                             // Each test instance takes the case's name, which must be a valid
                             // gtest identifier.
                             return std::string(param.param.name);
                         });

// The sound card stored by the window's dialog sets generate's rate and level; options
// override them; a stored value the window would not take gives the default and one warning.
TEST_F(StoredSettingsTest, StoredRateAndLevelAreGenerateDefaults) {
    {
        // The braces close the store before the file is snapshotted and before qx-cli runs.
        CRegistrySettings store(SettingsPath());
        // A level of -6.0 dB is stored as an attenuation, which the run reports back as "output
        // level -6.0 dB".
        ASSERT_EQ(WriteSoundCard(store, {"ALSA", "pulse", "", "", 48000, -6.0}),
                  CRegistrySettings::WRITE_OK);
    }
    const std::string before = FileText(SettingsPath());
    const CliRun stored = RunQx({"generate", "--seconds", "0.1", Path("stored.wav")});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    EXPECT_NE(stored.out.find("at 48000 Hz, output level -6.0 dB."), std::string::npos)
        << stored.out;
    // The given rate and level take the place of the stored ones without touching the file.
    const CliRun given = RunQx(
        {"generate", "--seconds", "0.1", "--rate", "96000", "--level", "0", Path("given.wav")});
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_NE(given.out.find("at 96000 Hz."), std::string::npos) << given.out;
    EXPECT_EQ(FileText(SettingsPath()), before);

    {
        CRegistrySettings store(SettingsPath());
        store.WriteValue(CRegistrySettings::NAME_SAMPLE_RATE, 22050);
        // Attenuation is in tenths of a dB: 60 gives -6.0 dB, but 600 gives -60 dB, which is
        // outside -40 to 0 dB. The rate 22050 is not in the allowed list.
        store.WriteValue(CRegistrySettings::NAME_OUTPUT_ATTENUATION, 600);
    }
    const CliRun refused = RunQx({"generate", "--seconds", "0.1", Path("bad.wav")});
    ASSERT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_NE(refused.out.find("at 44100 Hz."), std::string::npos) << refused.out;
    // Both refusals share one line, followed by the defaults used in their place.
    EXPECT_EQ(refused.err,
              "qx-cli: warning: the stored setting \"Sample Rate\" gives 22050, not one of 44100, "
              "48000, 88200, 96000, 192000 Hz; \"Output Attenuation\" gives -60 dB, not -40 to 0 "
              "dB; using the default sample rate 44100 Hz, output level 0 dB\n");
    // Given options stand in for both refused values, so nothing about the settings is reported.
    const CliRun given2 =
        RunQx({"generate", "--seconds", "0.1", "--rate", "44100", "--level", "-1", Path("ok.wav")});
    ASSERT_EQ(given2.exitCode, 0) << given2.err;
    EXPECT_EQ(given2.err, "") << "options take the place of the refused values";
}

}  // namespace
