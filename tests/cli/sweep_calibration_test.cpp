// qx-cli calibrate --sweep and --calibration on the sweep commands, on the modelled sound card:
// kept standards read the coil as freshly swept ones do, analyze --sweep corrects the same
// recording to the same curve, a sweep in another context refuses them naming what changed,
// and a file that is no sweep calibration is refused with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>

#include "audio/virtual_wave_system.h"
#include "cli/cli_error.h"
#include "cli/sweep_commands.h"
#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/rewiring_user.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

const std::vector<std::string> kBase = {"--rserial", "10",   "--from",       "100",
                                        "--to",      "5000", "--per-octave", "3"};

// Runs `command` on a fresh modelled card (realistic unless given) at 48 kHz.
CliRun OnCard(CardCommand command, std::vector<DeviceUnderTest> leads,
              const std::vector<std::string>& args,
              const CardImperfections& faults = CardImperfections::Realistic()) {
    return OnModelledCard(command, std::move(leads), args, 48000, faults);
}

struct Point {
    std::complex<double> z;
    double expanded = 0.0;
};

// The points of csv output.
std::vector<Point> Points(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    std::vector<Point> points;
    while (std::getline(in, line) && !line.empty()) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        double f, magnitude, phase, r, x, u, expanded;
        fields >> f >> magnitude >> phase >> r >> x >> u >> expanded;
        EXPECT_TRUE(fields) << line;
        points.push_back({{r, x}, expanded});
    }
    return points;
}

const DeviceUnderTest kCoil = DeviceUnderTest::SeriesRL(5.0, 10e-3);

class SweepCalibrationCommand : public CliTest {
  protected:
    // Writes a sweep calibration with the options `more` (a 10 ohm load with --load-ohm 10).
    void Calibrate(const std::vector<std::string>& more) {
        const bool load = std::find(more.begin(), more.end(), "--load-ohm") != more.end();
        std::vector<DeviceUnderTest> leads = {DeviceUnderTest::Open(), DeviceUnderTest::Short()};
        if (load) {
            leads.push_back(DeviceUnderTest::Resistor(10.0));
        }
        const CliRun run = OnCard(RunCalibrateSweepOn, leads,
                                  With(With(kBase, more), {"--output", Path("cal.txt")}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("written to " + Path("cal.txt")), std::string::npos) << run.out;
    }
};

// Kept standards read the coil as a freshly calibrated sweep does, within the stated expanded
// uncertainty at every point, without asking for open or shorted leads; analyze --sweep with the
// same file corrects the kept sweep's own recording of the coil to the same curve byte for byte.
TEST_F(SweepCalibrationCommand, KeptReadsAsFresh) {
    for (const bool load : {false, true}) {
        const std::vector<std::string> more =
            load ? std::vector<std::string>{"--load-ohm", "10"} : std::vector<std::string>{};
        Calibrate(more);
        const std::vector<std::string> csv = With(With(kBase, more), {"--format", "csv"});
        const CliRun kept =
            OnCard(RunSweepOn, {DeviceUnderTest::Short(), kCoil},
                   With(csv, {"--calibration", Path("cal.txt"), "--save-wav", Path("kept")}));
        ASSERT_EQ(kept.exitCode, 0) << kept.err;
        EXPECT_NE(kept.err.find("Using the sweep calibration of " + Path("cal.txt")),
                  std::string::npos)
            << kept.err;
        EXPECT_NE(kept.err.find("confirmed by the shorted leads"), std::string::npos) << kept.err;
        EXPECT_EQ(kept.err.find("Leave the leads open"), std::string::npos) << kept.err;
        std::vector<DeviceUnderTest> leads = {DeviceUnderTest::Open(), DeviceUnderTest::Short()};
        if (load) {
            leads.push_back(DeviceUnderTest::Resistor(10.0));
        }
        leads.push_back(kCoil);
        const CliRun fresh = OnCard(RunSweepOn, leads, With(csv, {"--save-wav", Path("fresh")}));
        ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
        const std::vector<Point> a = Points(kept.out);
        const std::vector<Point> b = Points(fresh.out);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_FALSE(a.empty());
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_LE(std::abs(a[k].z - b[k].z), a[k].expanded)
                << (load ? "with load, point " : "without load, point ") << k;
        }
        const CliRun analysed =
            RunQx(With(With({"analyze", "--sweep"}, csv),
                       {"--calibration", Path("cal.txt"), Path("kept/device.wav")}));
        ASSERT_EQ(analysed.exitCode, 0) << analysed.err;
        EXPECT_EQ(analysed.out, kept.out);
        const CliRun checked = RunQx(With(With({"analyze", "--sweep"}, csv),
                                          {"--calibration", Path("cal.txt"), "--check-short",
                                           Path("fresh/short.wav"), Path("kept/device.wav")}));
        ASSERT_EQ(checked.exitCode, 0) << checked.err;
        EXPECT_NE(checked.err.find("confirmed by the shorted leads"), std::string::npos)
            << checked.err;
        EXPECT_EQ(checked.out, kept.out);
    }
}

// simulate --sweep takes a kept calibration too: the realistic modelled card's shorted leads
// confirm one swept on the same card, and the coil reads within U of its true value.
TEST_F(SweepCalibrationCommand, SimulateUsesAndConfirmsIt) {
    Calibrate({"--load-ohm", "10"});
    const CliRun run = RunQx(With(With({"simulate", "--sweep"}, kBase),
                                  {"--load-ohm", "10", "--realistic", "--device", "R=5 L=10m",
                                   "--format", "csv", "--calibration", Path("cal.txt")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("confirmed by the shorted leads"), std::string::npos) << run.err;
    const std::vector<Point> points = Points(run.out);
    ASSERT_EQ(points.size(), 18u);
    std::istringstream csv(run.out);
    std::string line;
    std::getline(csv, line);
    for (const Point& p : points) {
        std::getline(csv, line);
        const double f = std::stod(line);
        const std::complex<double> truth(5.0, 2.0 * std::numbers::pi * f * 10e-3);
        EXPECT_LE(std::abs(p.z - truth), p.expanded) << line;
    }
}

// --no-confirm uses the calibration as it is, without asking for shorted leads; it and
// --check-short go only with --calibration.
TEST_F(SweepCalibrationCommand, NoConfirmSkipsTheCheck) {
    Calibrate({});
    const CliRun run = OnCard(RunSweepOn, {kCoil},
                              With(kBase, {"--calibration", Path("cal.txt"), "--no-confirm"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Short the leads"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("confirmed"), std::string::npos) << run.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sweep", "--no-confirm"},
          std::vector<std::string>{"simulate", "--sweep", "--no-confirm"},
          std::vector<std::string>{"analyze", "--sweep", "--open", "o.wav", "--short", "s.wav",
                                   "--check-short", "s.wav", "d.wav"}}) {
        const CliRun refused = RunQx(args);
        EXPECT_EQ(refused.exitCode, EXIT_USAGE) << args[0] << ": " << refused.err;
        EXPECT_NE(refused.err.find("goes with --calibration"), std::string::npos) << refused.err;
    }
}

struct DriftCase {
    std::string name;
    double gainDb = 0.0;       // the right input's gain moves by this much
    double delayFrames = 0.0;  // the right input's delay moves by this much
    double leadsOhm = 0.0;     // the shorted leads gain this resistance
    bool stale = false;        // the check catches it
};

void PrintTo(const DriftCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepCalibrationDrift : public SweepCalibrationCommand,
                              public ::testing::WithParamInterface<DriftCase> {};

// The card or the leads change between calibrate --sweep and sweep --calibration: the sweep of
// shorted leads before the device confirms the calibration, or finds it stale and stops with one
// line naming the worst frequency, before the device is swept.
TEST_P(SweepCalibrationDrift, ShortedLeadsConfirmOrFindStale) {
    const DriftCase& c = GetParam();
    Calibrate({"--load-ohm", "10"});
    CardImperfections drifted = CardImperfections::Realistic();
    drifted.gainMismatchDb += c.gainDb;
    drifted.rightDelayFrames += c.delayFrames;
    const DeviceUnderTest leads =
        c.leadsOhm > 0.0 ? DeviceUnderTest::Resistor(c.leadsOhm) : DeviceUnderTest::Short();
    const CliRun run = OnCard(
        RunSweepOn, {leads, kCoil},
        With(kBase, {"--load-ohm", "10", "--format", "csv", "--calibration", Path("cal.txt")}),
        drifted);
    if (c.stale) {
        EXPECT_EQ(run.exitCode, EXIT_INPUT) << run.err;
        EXPECT_NE(run.err.find("the sweep calibration is stale: the shorted leads read"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(" Hz"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Connect the device"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("confirmed by the shorted leads"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SweepCalibrationDrift,
    ::testing::Values(DriftCase{"None", 0.0, 0.0, 0.0, false},
                      DriftCase{"Gain0p003dB", 0.003, 0.0, 0.0, true},
                      DriftCase{"Gain0p01dB", 0.01, 0.0, 0.0, true},
                      DriftCase{"Leads10mOhm", 0.0, 0.0, 0.01, true},
                      // Below what 18 steps of -85 dBFS noise resolve: half the allowance.
                      DriftCase{"Leads1mOhm", 0.0, 0.0, 0.001, false},
                      DriftCase{"Delay0p01Frame", 0.0, 0.01, 0.0, true}),
    qx_test::CaseName());

struct ChangeCase {
    std::string name;
    std::vector<std::string> calibrated;  // options of calibrate --sweep beyond the base
    std::vector<std::string> swept;       // options of sweep beyond the base
    std::string named;                    // what the refusal names
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepCalibrationContextRefusal : public SweepCalibrationCommand,
                                       public ::testing::WithParamInterface<ChangeCase> {};

// sweep takes each of its options that the standards depend on into the context: a change
// refuses the calibration with one line that names it, before the sound card plays.
TEST_P(SweepCalibrationContextRefusal, NamesTheChange) {
    const ChangeCase& c = GetParam();
    Calibrate(c.calibrated);
    const CliRun run =
        OnCard(RunSweepOn, {kCoil}, With(With(kBase, c.swept), {"--calibration", Path("cal.txt")}));
    EXPECT_EQ(run.exitCode, EXIT_INPUT);
    EXPECT_NE(run.err.find("does not fit this sweep (" + c.named + ":"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, SweepCalibrationContextRefusal,
    ::testing::Values(ChangeCase{"From", {}, {"--from", "120"}, "the lowest frequency"},
                      ChangeCase{"To", {}, {"--to", "4000"}, "the highest frequency"},
                      ChangeCase{"PerOctave", {}, {"--per-octave", "4"}, "the points per octave"},
                      ChangeCase{"Rate", {}, {"--rate", "44100"}, "the sample rate"},
                      ChangeCase{"Level", {}, {"--level", "-6"}, "the level"},
                      ChangeCase{"Timing", {}, {"--fast"}, "the step timing"},
                      ChangeCase{"SeriesResistance", {}, {"--rserial", "10.5"}, "R serial"},
                      ChangeCase{"ReverseInput", {}, {"--reverse"}, "Reverse Input"},
                      ChangeCase{"LoadAdded", {}, {"--load-ohm", "10"}, "the known resistor"},
                      ChangeCase{"LoadDropped", {"--load-ohm", "10"}, {}, "the known resistor"},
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

class SweepCalibrationFileRefusal : public CliTest,
                                    public ::testing::WithParamInterface<BadFileCase> {};

// A file that is no sweep calibration (the meter's own among them), or one cut short, is refused
// by analyze --sweep with one line, exit 1.
TEST_P(SweepCalibrationFileRefusal, AnalyzeRefusesWithOneLine) {
    std::ofstream(Path("cal.txt")) << GetParam().text;
    WriteTestWav(Path("dut.wav"), 0x010002, 2, 48000, 48000);
    const CliRun run = RunQx(With(With({"analyze", "--sweep"}, kBase),
                                  {"--calibration", Path("cal.txt"), Path("dut.wav")}));
    EXPECT_EQ(run.exitCode, EXIT_INPUT);
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SweepCalibrationFileRefusal,
    ::testing::Values(
        BadFileCase{"Settings", "[General]\nR Serial=100\n", "not a sweep calibration"},
        BadFileCase{"TheMetersCalibration", "QX vector calibration 1\nsaved 1797150000\nend\n",
                    "a calibration of the two tones, not of a sweep"},
        BadFileCase{"CutShort", "QX sweep calibration 1\nsaved 1797150000\n", "cut short"}),
    [](const ::testing::TestParamInfo<BadFileCase>& param) { return param.param.name; });

// analyze --sweep takes --calibration in place of the standards' recordings, never beside them.
TEST_F(CliTest, SweepCalibrationReplacesTheStandardsRecordings) {
    const CliRun run = RunQx({"analyze", "--sweep", "--calibration", Path("cal.txt"), "--open",
                              Path("open.wav"), Path("dut.wav")});
    EXPECT_EQ(run.exitCode, EXIT_USAGE);
    EXPECT_NE(run.err.find("--calibration takes the place of --open"), std::string::npos)
        << run.err;
}

}  // namespace
