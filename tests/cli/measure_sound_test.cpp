// measure, sweep and devices as the executable runs them, on the test's sound server
// (tools/run-tests.sh provides a private one; elsewhere the tests are skipped unless
// QX_REQUIRE_SOUND is set).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "cli/cli_app.h"
#include "settings/sound_card_settings.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

bool SoundRequired() {
    const char* v = std::getenv("QX_REQUIRE_SOUND");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

struct QxRun {
    int exitCode;
    std::string out, err;
};

QxRun Qx(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    CommandIo io{in, out, err};
    const int exitCode = RunCli(args, io);
    return {exitCode, out.str(), err.str()};
}

// The parameters are given, so that no stored setting of the machine takes part.
const std::vector<std::string> kMeasure = {
    "measure",   "--method", "2",    "--no-prompt", "--blocks", "2",   "--format",    "csv",
    "--rserial", "100",      "--f1", "100",         "--f2",     "500", "--no-reverse"};

std::vector<std::string> Measure(const std::vector<std::string>& more) {
    std::vector<std::string> args = kMeasure;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Every test reads a settings file of its own, so that the machine's stored sound card takes
// no part either.
class SoundCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qx-cli-sound-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Whether a run that failed means no sound server where none is required: the test is
    // then skipped.
    static bool ServerMissing(const QxRun& run) { return run.exitCode != 0 && !SoundRequired(); }
    std::filesystem::path dir_;
};

TEST_F(SoundCliTest, RunsOnTheDefaultSoundCard) {
    const QxRun run = Qx(kMeasure);
    if (ServerMissing(run)) {
        GTEST_SKIP() << "no sound server: " << run.err;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7) << run.out;
}

struct NullSinkSweepCase {
    const char* name;
    std::vector<std::string> more;
    const char* said;  // besides the stages' headings and the failure
};

// A sweep on the server's null sink ends once the stimulus has come back, however late the
// path returns it: every stage recorded and analysed at every frequency. The capture is the
// playback itself, so both inputs carry the drive and the open leads read as shorted ones,
// which the sweep names instead of printing a curve no part gives. With the driver's fit the
// sweep reaches its refining pass, whose curve of 0/0 has no peak to centre it on: it says so
// and ends as without it.
class NullSinkSweepTest : public SoundCliTest,
                          public ::testing::WithParamInterface<NullSinkSweepCase> {};

TEST_P(NullSinkSweepTest, EndsOnceTheStimulusCameBack) {
    std::vector<std::string> args = {"sweep",     "--no-prompt", "--fast",   "--per-octave", "3",
                                     "--rserial", "100",         "--format", "csv"};
    args.insert(args.end(), GetParam().more.begin(), GetParam().more.end());
    const QxRun run = Qx(args);
    if (ServerMissing(run) && run.err.find("open leads read as shorted") == std::string::npos) {
        GTEST_SKIP() << "no sound server: " << run.err;
    }
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Sweeping the device"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("qx-cli: the open leads read as shorted ones at 31 of 31 frequencies"),
              std::string::npos)
        << run.err;
}

const NullSinkSweepCase NULL_SINK_SWEEPS[] = {
    {"Curve", {}, "Sweeping the device: "},
    {"DriverFit",
     {"--speaker"},
     "qx-cli: warning: not sweeping the device around its resonance: the sweep of the device "
     "has no impedance peak to sweep around"},
};

INSTANTIATE_TEST_SUITE_P(NullSink, NullSinkSweepTest, ::testing::ValuesIn(NULL_SINK_SWEEPS),
                         qx_test::CaseName());

TEST_F(SoundCliTest, DevicesListsTheServersSinksWithTheirRates) {
    const QxRun run = Qx({"devices", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonArray devices = QJsonDocument::fromJson(QByteArray::fromStdString(run.out))
                                   .object()[QStringLiteral("devices")]
                                   .toArray();
    QStringList names;
    for (const QJsonValue& d : devices) {
        names << d[QStringLiteral("name")].toString();
        if (d[QStringLiteral("name")] == QStringLiteral("qx_only44100")) {
            EXPECT_EQ(d[QStringLiteral("output_rates")].toArray(), QJsonArray{44100});
        }
    }
    if (!names.contains(QStringLiteral("qx_aux")) && !SoundRequired()) {
        GTEST_SKIP() << "not the test's sound server: " << run.out;
    }
    for (const char* name : {"default", "qx_aux", "qx_aux_monitor", "qx_only44100"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name << " in " << run.out;
    }
    const QxRun text = Qx({"devices"});
    EXPECT_NE(text.out.find("ALSA: default (default output and input)\n"), std::string::npos)
        << text.out;
}

struct ChoiceCase {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    const char* err;  // a fragment of stderr
};

class SoundChoiceTest : public SoundCliTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The sink chosen by (part of) its name at 48 000 Hz and -20 dB, and the ways a choice can
// fail: an unknown name, a rate the output refuses (said before anything opens).
TEST_P(SoundChoiceTest, MeasuresOnTheChosenSinkOrSaysWhyNot) {
    const ChoiceCase& c = GetParam();
    if (Qx({"devices"}).out.find("ALSA: qx_aux\n") == std::string::npos && !SoundRequired()) {
        GTEST_SKIP() << "not the test's sound server";
    }
    const QxRun run = Qx(Measure(c.options));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.exitCode == 0 ? 7 : 0) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundChoiceTest,
    ::testing::Values(
        ChoiceCase{"AuxSinkAt48000AndMinus20dB",
                   {"--output-device", "qx_aux", "--input-device", "AUX_MON", "--rate", "48000",
                    "--level", "-20"},
                   0,
                   "Calibrating open: 2 blocks"},
        ChoiceCase{"UnknownSink",
                   {"--output-device", "qx_gone"},
                   2,
                   "--output-device 'qx_gone' names no output device; the output devices are"},
        ChoiceCase{"RefusedRate",
                   {"--output-device", "qx_only44100", "--rate", "48000"},
                   1,
                   "qx-cli: The output device \"ALSA: qx_only44100\" does not play at 48000 Hz; "
                   "it takes 44100 Hz.\n"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param) { return param.param.name; });

// A stored sink that no longer exists: one warning, then the run on the default devices.
TEST_F(SoundCliTest, AStoredSinkThatIsGoneFallsBackToTheDefault) {
    {
        CRegistrySettings store(CRegistrySettings::DefaultFilePath());
        ASSERT_EQ(WriteSoundCard(store, {"ALSA", "qx_gone", "", "", 44100, 0.0}),
                  CRegistrySettings::WRITE_OK);
    }
    const QxRun run = Qx(kMeasure);
    if (ServerMissing(run)) {
        GTEST_SKIP() << "no sound server: " << run.err;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("qx-cli: warning: The output device \"ALSA: qx_gone\" is not "
                           "available; the default output device is used instead.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7) << run.out;
}

}  // namespace
