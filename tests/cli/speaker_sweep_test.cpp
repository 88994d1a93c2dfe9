// qx-cli's loudspeaker options on the modelled card: the coil model kept and its values with
// their sigmas, Re held at a DC reading, the Vas methods, the parameter sheet, a curve read
// from an impedance file, and one-line refusals of bad input.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// A woofer with a lossy coil (Le + L2 with R2 across it), free air.
const std::string kLr2Driver =
    "speaker Re=6 Le=0.3m fs=45 Qms=5 Qes=0.5 Mms=15g Sd=150 L2=0.8m R2=12";
const std::vector<std::string> kPlan = {"--from",       "15", "--to",  "20000",
                                        "--per-octave", "6",  "--fast"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The number after "key": at or after `from` in a json text; NaN when absent.
double JsonNumber(const std::string& json, const std::string& key, std::size_t from = 0) {
    const std::size_t at = json.find("\"" + key + "\": ", from);
    return at == std::string::npos ? NAN : std::stod(json.substr(at + key.size() + 4));
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The simulated LR-2 driver with two masses and a box: auto keeps the LR-2 model, the values
// lie within 1 % (3 % for the mechanics) and within four of their sigmas, and each Vas method
// is reported with its own sigma.
TEST_F(CliTest, LossyCoilDriverWithEveryVasMethod) {
    const CliRun run =
        RunQx(Join({"simulate",     "--sweep",  "--realistic",   "--rserial",
                    "10",           "--device", kLr2Driver,      "--speaker",
                    "--added-mass", "10",       "--added-mass2", "20",
                    "--diameter",   "138.2",    "--box-litres",  "20",
                    "--format",     "json",     "--parameters",  Path("driver.json")},
                   kPlan));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& out = run.out;
    EXPECT_NE(out.find("\"coil\": \"lr2\""), std::string::npos);
    const std::size_t sigmas = out.find("\"uncertainty\": {\"re_ohm\"");
    ASSERT_NE(sigmas, std::string::npos);
    // Vas of the modelled driver: rho c^2 Sd^2 / ((2 pi fs)^2 Mms).
    const double w = 2.0 * M_PI * 45.0;
    const double vas = 1.18 * 343.0 * 343.0 * 0.015 * 0.015 / (w * w * 0.015) * 1e3;
    const struct {
        const char* key;
        double truth, tolerance;
    } expected[] = {{"re_ohm", 6.0, 0.01},  {"fs_hz", 45.0, 0.01},
                    {"qms", 5.0, 0.01},     {"qes", 0.5, 0.01},
                    {"le_mh", 0.3, 0.03},   {"l2_mh", 0.8, 0.03},
                    {"r2_ohm", 12.0, 0.03}, {"mms_g", 15.0, 0.03},
                    {"vas_l", vas, 0.03},   {"bl_tm", std::sqrt(w * 0.015 * 6.0 / 0.5), 0.03}};
    for (const auto& e : expected) {
        const double value = JsonNumber(out, e.key);
        const double sigma = JsonNumber(out, e.key, sigmas);
        EXPECT_NEAR(value, e.truth, e.tolerance * e.truth) << e.key;
        EXPECT_GT(sigma, 0.0) << e.key;
        EXPECT_LT(std::abs(value - e.truth), 4.0 * sigma + 1e-3 * e.truth) << e.key;
    }
    for (const char* method : {"\"dual_added_mass\"", "\"sealed_box\""}) {
        EXPECT_NE(out.find(std::string("\"vas_method\": ") + method), std::string::npos) << method;
    }
    // The sheet holds the same object.
    const std::string sheet = ReadFile(Path("driver.json"));
    EXPECT_NEAR(JsonNumber(sheet, "fs_hz"), JsonNumber(out, "fs_hz"), 1e-9);
    EXPECT_FALSE(std::filesystem::exists(Path("driver.json.part")));
}

// Re held at a DC reading: the output's Re is the reading, and the fitted one stands beside it;
// the text sheet writes value ± sigma unit; csv stays one table with --parameters.
TEST_F(CliTest, HeldReAndTextSheet) {
    const CliRun run = RunQx(Join(
        {"simulate", "--sweep", "--realistic", "--rserial", "10", "--device", kLr2Driver,
         "--speaker", "--re-dc", "6.02", "--format", "csv", "--parameters", Path("driver.txt")},
        kPlan));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("parameter,"), std::string::npos) << "one table";
    const std::string sheet = ReadFile(Path("driver.txt"));
    EXPECT_NE(sheet.find("Re   6.0200 \u03a9"), std::string::npos) << sheet;
    const std::string alone = "the fit alone finds ";
    const std::size_t at = sheet.find(alone);
    ASSERT_NE(at, std::string::npos) << sheet;
    EXPECT_NEAR(std::stod(sheet.substr(at + alone.size())), 6.0, 0.01) << sheet;
    EXPECT_NE(sheet.find("fs   4"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(" \u00b1 "), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("coil lr2"), std::string::npos) << sheet;
}

// With a fitted driver the plot carries the model over the points and its values beside it.
TEST_F(CliTest, PlotCarriesTheFittedModelAndValues) {
    CliRun run = RunQx(Join({"simulate", "--sweep", "--realistic", "--rserial", "10", "--device",
                             kLr2Driver, "--speaker", "--plot", Path("z.svg")},
                            kPlan));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = ReadFile(Path("z.svg"));
    for (const char* text : {"fitted (lr2 coil)", "measured", "coil lr2", "Qts"}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    run = RunQx(Join({"simulate", "--sweep", "--realistic", "--rserial", "10", "--device",
                      kLr2Driver, "--speaker", "--plot", Path("z.png")},
                     kPlan));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(Path("z.png")), "PNG"));
    EXPECT_GT(image.width(), 960) << "a column of values beside the plot";
}

struct CurveCase {
    const char* name;
    const char* format;  // what simulate writes and analyze reads back
};

const CurveCase CURVE_CASES[] = {{"Csv", "csv"}, {"Zma", "zma"}};

class ImpedanceFileTest : public CliTest, public ::testing::WithParamInterface<CurveCase> {};

// A curve written by one run is fitted by analyze --sweep --impedance alone, without recordings.
TEST_P(ImpedanceFileTest, FitsACurveReadFromAFile) {
    const CliRun made = RunQx(Join({"simulate", "--sweep", "--realistic", "--rserial", "10",
                                    "--device", kLr2Driver, "--format", GetParam().format},
                                   kPlan));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string path = Path(std::string("curve.") + GetParam().format);
    std::ofstream(path) << made.out;
    const CliRun run = RunQx({"analyze", "--sweep", "--impedance", path, "--speaker", "--coil",
                              "lr2", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(JsonNumber(run.out, "fs_hz"), 45.0, 0.45);
    EXPECT_NEAR(JsonNumber(run.out, "qts"), 5.0 * 0.5 / 5.5, 0.01 * 5.0 * 0.5 / 5.5);
    EXPECT_NE(run.out.find("\"coil\": \"lr2\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImpedanceFileTest, ::testing::ValuesIn(CURVE_CASES),
                         qx_test::CaseName());

struct BadDriverCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;  // found in the one line on stderr
};

const BadDriverCase BAD_DRIVER_CASES[] = {
    {"UnknownCoil", {"--coil", "copper"}, "--coil must be"},
    {"ZeroDcResistance", {"--re-dc", "0"}, "--re-dc"},
    {"DcResistanceAboveTheCurve", {"--re-dc", "9"}, "DC resistance"},
    {"ZeroMass", {"--added-mass", "0"}, "--added-mass"},
    {"NegativeMass", {"--added-mass", "-5"}, "--added-mass"},
    {"AbsurdMass", {"--added-mass", "50000"}, "--added-mass"},
    {"ZeroDiameter", {"--added-mass", "10", "--diameter", "0"}, "--diameter"},
    {"ZeroBox", {"--box-litres", "0", "--diameter", "138"}, "--box-litres"},
    {"BoxWithoutDiameter", {"--box-litres", "20"}, "--diameter"},
    {"SameSecondMass", {"--added-mass", "10", "--added-mass2", "10.5"}, "at least 10 %"},
    {"SecondMassAlone", {"--added-mass2", "10"}, "needs --added-mass"},
    {"MassThatDoesNotLowerTheResonance", {"--added-mass", "0.01"}, "did not lower"},
    {"BoxThatDoesNotRaiseTheResonance",
     {"--box-litres", "5000", "--diameter", "138"},
     "not above the free one"},
    {"SheetOfUnknownType", {"--parameters", "driver.csv"}, "--parameters"},
};

class BadDriverInputTest : public CliTest, public ::testing::WithParamInterface<BadDriverCase> {};

// One line on stderr, exit 2, nothing on stdout and no sheet written.
TEST_P(BadDriverInputTest, RefusedInOneLine) {
    const CliRun run =
        RunQx(Join(Join({"simulate", "--sweep", "--realistic", "--rserial", "10", "--device",
                         kLr2Driver, "--speaker", "--parameters", Path("sheet.json")},
                        kPlan),
                   GetParam().options));
    EXPECT_EQ(run.exitCode, EXIT_USAGE) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(Path("sheet.json")));
}

INSTANTIATE_TEST_SUITE_P(Options, BadDriverInputTest, ::testing::ValuesIn(BAD_DRIVER_CASES),
                         qx_test::CaseName());

struct BadCurveCase {
    const char* name;
    const char* text;
    const char* message;
};

const BadCurveCase BAD_CURVE_CASES[] = {
    {"NotACurve", "hello\nworld\n", "not an impedance curve"},
    {"TooFewRows", "10 6 0\n20 6.5 10\n40 8 20\n", "fewer than 10 rows"},
    {"FallingFrequency", "10 6 0\n20 6 0\n15 6 0\n", "do not rise"},
    {"NegativeMagnitude", "10 6 0\n20 -6 0\n", "positive |Z|"},
};

class BadCurveTest : public CliTest, public ::testing::WithParamInterface<BadCurveCase> {};

TEST_P(BadCurveTest, RefusedInOneLine) {
    std::ofstream(Path("bad.zma")) << GetParam().text;
    const CliRun run = RunQx({"analyze", "--sweep", "--impedance", Path("bad.zma"), "--speaker"});
    EXPECT_EQ(run.exitCode, EXIT_USAGE) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Files, BadCurveTest, ::testing::ValuesIn(BAD_CURVE_CASES),
                         qx_test::CaseName());

// Every driver stage saved by simulate --sweep, each with its refining sweep, and analysed
// again by analyze --sweep from those files: the same output byte for byte; each refining
// recording needs its stage.
TEST_F(CliTest, SavedStagesWithTheirRefiningSweepsAnalyseAlike) {
    const std::vector<std::string> common = {
        "--sweep",  "--rserial",     "10", "--per-octave", "3",   "--speaker",    "--added-mass",
        "10",       "--added-mass2", "20", "--diameter",   "138", "--box-litres", "20",
        "--format", "json"};
    std::vector<std::string> simulate = {"simulate"};
    simulate.insert(simulate.end(), common.begin(), common.end());
    simulate.insert(simulate.end(),
                    {"--realistic", "--device",
                     "speaker Re=6 Le=0.3m fs=45 Qms=5 Qes=0.5 Mms=15g Sd=150 L2=0.8m R2=12",
                     "--save-wav", Path("rec")});
    const CliRun live = RunQx(simulate);
    ASSERT_EQ(live.exitCode, 0) << live.err;
    std::vector<std::string> analyze = {"analyze"};
    analyze.insert(analyze.end(), common.begin(), common.end());
    const auto file = [this](const char* name) { return Path(std::string("rec/") + name); };
    analyze.insert(analyze.end(),
                   {"--load-ohm", "10", "--open", file("open.wav"), "--short", file("short.wav"),
                    "--load", file("load.wav"), "--mass-sweep", file("mass.wav"), "--mass2-sweep",
                    file("mass2.wav"), "--box-sweep", file("box.wav"), file("device.wav")});
    const std::vector<std::string> refining = {
        "--resonance-sweep",        file("resonance.wav"),     "--mass-resonance-sweep",
        file("mass-resonance.wav"), "--mass2-resonance-sweep", file("mass2-resonance.wav"),
        "--box-resonance-sweep",    file("box-resonance.wav")};
    std::vector<std::string> all = analyze;
    all.insert(all.end(), refining.begin(), refining.end());
    const CliRun again = RunQx(all);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, live.out);

    // Without the refining recordings the stages alone are fitted: other numbers, still a fit.
    const CliRun coarse = RunQx(analyze);
    ASSERT_EQ(coarse.exitCode, 0) << coarse.err;
    EXPECT_NE(coarse.out, live.out);
    // A refining recording without its stage is refused.
    std::vector<std::string> orphan = {"analyze",
                                       "--sweep",
                                       "--speaker",
                                       "--open",
                                       file("open.wav"),
                                       "--short",
                                       file("short.wav"),
                                       "--box-resonance-sweep",
                                       file("box-resonance.wav"),
                                       file("device.wav")};
    const CliRun refused = RunQx(orphan);
    EXPECT_EQ(refused.exitCode, EXIT_USAGE);
    EXPECT_NE(refused.err.find("--box-resonance-sweep needs --box-sweep"), std::string::npos)
        << refused.err;
}

struct PlainCoilCase {
    const char* name;
    std::vector<std::string> card;
    const char* device;
};

class PlainCoilTest : public CliTest, public ::testing::WithParamInterface<PlainCoilCase> {};

// A plain coil swept on the modelled card: the lossy models fit it no better, their loss not
// told from none within two sigma, so auto keeps the plain coil and its Le.
TEST_P(PlainCoilTest, AutoKeepsThePlainCoil) {
    std::vector<std::string> args = {"simulate",        "--sweep",  "--speaker", "--device",
                                     GetParam().device, "--format", "json"};
    args.insert(args.end(), GetParam().card.begin(), GetParam().card.end());
    const CliRun run = RunQx(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"coil\": \"plain\""), std::string::npos) << run.out;
    EXPECT_NEAR(JsonNumber(run.out, "le_mh"), 0.8, 0.8e-3) << run.out;
}

const PlainCoilCase PLAIN_COILS[] = {
    {"WooferIdealCard", {}, "speaker Re=6 Le=0.8m fs=37 Qms=6 Qes=0.35"},
    {"MidWooferIdealCard", {}, "speaker Re=6 Le=0.8m fs=50 Qms=5 Qes=0.5"},
    {"WooferRealisticCard", {"--realistic"}, "speaker Re=6 Le=0.8m fs=37 Qms=6 Qes=0.35"},
};

INSTANTIATE_TEST_SUITE_P(Cards, PlainCoilTest, ::testing::ValuesIn(PLAIN_COILS),
                         qx_test::CaseName());

}  // namespace
