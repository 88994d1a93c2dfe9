// qx-cli calibrate and --calibration on the modelled sound card: a kept calibration reads a
// part as a fresh one does, a run in another context refuses it naming what changed, and a
// file that is no calibration is refused with one line.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <streambuf>

#include "audio/virtual_wave_system.h"
#include "cli/cli_error.h"
#include "cli/measure_command.h"
#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/rewiring_user.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// Runs `command` on a fresh realistic modelled card at 44.1 kHz.
CliRun OnCard(CardCommand command, std::vector<DeviceUnderTest> leads,
              const std::vector<std::string>& args) {
    return OnModelledCard(command, std::move(leads), args, 44100, CardImperfections::Realistic());
}

const std::vector<std::string> kBase = {"--rserial", "10", "--blocks", "6"};

QJsonObject LastJson(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(
                                       start == std::string::npos ? 0 : start + 1, end + 1)))
        .object();
}

const DeviceUnderTest kCoil = DeviceUnderTest::SeriesRL(5.0, 10e-3);

class CalibrationCommand : public CliTest {
  protected:
    // Writes a calibration with the options `more` (a 10 ohm load step with --load-ohm 10).
    void Calibrate(const std::vector<std::string>& more) {
        const bool load = std::find(more.begin(), more.end(), "--load-ohm") != more.end();
        std::vector<DeviceUnderTest> leads = {DeviceUnderTest::Open(), DeviceUnderTest::Short()};
        if (load) {
            leads.push_back(DeviceUnderTest::Resistor(10.0));
        }
        const CliRun run =
            OnCard(RunCalibrateOn, leads, With(With(kBase, more), {"--output", Path("cal.txt")}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("written to " + Path("cal.txt")), std::string::npos) << run.out;
    }
};

// A calibration kept in a file reads the coil as a freshly calibrated run does, within the
// stated expanded uncertainty at each tone, and says that it is used and how old it is.
TEST_F(CalibrationCommand, KeptReadsAsFresh) {
    for (const bool load : {false, true}) {
        const std::vector<std::string> more =
            load ? std::vector<std::string>{"--load-ohm", "10"} : std::vector<std::string>{};
        Calibrate(more);
        const std::vector<std::string> json = With(With(kBase, more), {"--format", "json"});
        const CliRun kept =
            OnCard(RunMeasureOn, {kCoil}, With(json, {"--calibration", Path("cal.txt")}));
        ASSERT_EQ(kept.exitCode, 0) << kept.err;
        EXPECT_NE(kept.err.find("Using the calibration of " + Path("cal.txt")), std::string::npos)
            << kept.err;
        EXPECT_EQ(kept.err.find("Leave the leads open"), std::string::npos) << kept.err;
        std::vector<DeviceUnderTest> leads = {DeviceUnderTest::Open(), DeviceUnderTest::Short()};
        if (load) {
            leads.push_back(DeviceUnderTest::Resistor(10.0));
        }
        leads.push_back(kCoil);
        const CliRun fresh = OnCard(RunMeasureOn, leads, json);
        ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
        const QJsonObject a = LastJson(kept.out);
        const QJsonObject b = LastJson(fresh.out);
        EXPECT_EQ(a["calibration_open"].toString(), "settled");
        EXPECT_EQ(a["calibration_load"].toString(), load ? "settled" : "not learnt");
        const std::complex<double> za(a["resistance_ohm"].toDouble(),
                                      a["reactance_ohm"].toDouble());
        const std::complex<double> zb(b["resistance_ohm"].toDouble(),
                                      b["reactance_ohm"].toDouble());
        EXPECT_LE(std::abs(za - zb), a["expanded_uncertainty_ohm"].toDouble())
            << (load ? "with load: " : "without load: ") << za << " against " << zb;
    }
}

struct ChangeCase {
    std::string name;
    std::vector<std::string> calibrated;  // options of calibrate beyond the base
    std::vector<std::string> measured;    // options of measure beyond the base
    std::string named;                    // what the refusal names
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class CalibrationContextRefusal : public CalibrationCommand,
                                  public ::testing::WithParamInterface<ChangeCase> {};

// measure takes each of its options that the calibration depends on into the context: a
// change refuses the calibration with one line that names it, before the sound card plays.
TEST_P(CalibrationContextRefusal, NamesTheChange) {
    const ChangeCase& c = GetParam();
    Calibrate(c.calibrated);
    const CliRun run = OnCard(RunMeasureOn, {kCoil},
                              With(With(kBase, c.measured), {"--calibration", Path("cal.txt")}));
    EXPECT_EQ(run.exitCode, EXIT_INPUT);
    EXPECT_NE(run.err.find("does not fit this run (" + c.named + ":"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, CalibrationContextRefusal,
    ::testing::Values(ChangeCase{"FirstTone", {}, {"--f1", "120"}, "the first tone"},
                      ChangeCase{"SecondTone", {}, {"--f2", "1k"}, "the second tone"},
                      ChangeCase{"SeriesResistance", {}, {"--rserial", "10.5"}, "R serial"},
                      ChangeCase{"OutputLevel", {}, {"--level", "-6"}, "the output level"},
                      ChangeCase{"ReverseInput", {}, {"--reverse"}, "Reverse Input"},
                      ChangeCase{"LoadAdded", {}, {"--load-ohm", "10"}, "the known resistor"},
                      ChangeCase{"LoadTolerance",
                                 {"--load-ohm", "10"},
                                 {"--load-ohm", "10", "--load-tolerance", "0.01"},
                                 "the known resistor's tolerance"}),
    [](const ::testing::TestParamInfo<ChangeCase>& param) { return param.param.name; });

struct BadFileCase {
    std::string name;
    std::string text;
    std::string says;
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class CalibrationFileRefusal : public CliTest, public ::testing::WithParamInterface<BadFileCase> {};

// A file that is no calibration, or one cut short, is refused by analyze with one line, exit 1.
TEST_P(CalibrationFileRefusal, AnalyzeRefusesWithOneLine) {
    std::ofstream(Path("cal.txt")) << GetParam().text;
    WriteTestWav(Path("dut.wav"), 0x010002, 2, 44100, 3 * static_cast<std::int64_t>(kBlockFrames));
    const CliRun run = RunQx({"analyze", "--calibration", Path("cal.txt"), Path("dut.wav")});
    EXPECT_EQ(run.exitCode, EXIT_INPUT);
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CalibrationFileRefusal,
    ::testing::Values(BadFileCase{"Settings", "[General]\nR Serial=100\n", "not a calibration"},
                      BadFileCase{"CutShort", "QX vector calibration 1\nsaved 1797150000\n",
                                  "cut short"}),
    [](const ::testing::TestParamInfo<BadFileCase>& param) { return param.param.name; });

}  // namespace
