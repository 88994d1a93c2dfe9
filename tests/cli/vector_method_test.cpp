// qx-cli --method vector: readings of the realistic modelled card with the load step against
// the circuit's own impedance, recordings of other rates and sample formats read back to the
// same reading, the JSON object, live measuring with a load stage, and the bad input it refuses.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <sstream>
#include <streambuf>
#include <tuple>

#include "audio/virtual_wave_system.h"
#include "cli/measure_command.h"
#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/rewiring_user.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

QJsonObject JsonOf(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// The last line of a text: measure prints one JSON object per block before the reading.
std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1);
}

// A series R with an L or C, or their parallel pair, as the test's own arithmetic.
struct Part {
    double r = 0.0, l = 0.0, c = 0.0;
    bool parallel = false;

    std::complex<double> Impedance(double f) const {
        const double w = 2.0 * std::numbers::pi * f;
        if (l == 0.0 && c == 0.0) {
            return r;
        }
        const std::complex<double> x =
            l > 0.0 ? std::complex<double>(0.0, w * l) : std::complex<double>(0.0, -1.0 / (w * c));
        return parallel ? r * x / (r + x) : r + x;
    }
};

double RelativeError(const QJsonObject& tone, std::complex<double> truth) {
    const std::complex<double> z(tone["resistance_ohm"].toDouble(),
                                 tone["reactance_ohm"].toDouble());
    return std::abs(z - truth) / std::abs(truth);
}

// ---- Readings of the realistic card, fully corrected -------------------------------------

struct AccuracyCase {
    const char* name;
    const char* device;
    Part part;
    const char* rserial;  // as a user would choose it for the part
    double f1, f2;
};

class VectorAccuracyTest : public CliTest, public ::testing::WithParamInterface<AccuracyCase> {};

// Four blocks a step (1.5 s): |Z| within 0.05 % at both tones, after open, short and load.
TEST_P(VectorAccuracyTest, ReadsTheRealisticCardWithinTheTarget) {
    const AccuracyCase& c = GetParam();
    const CliRun run =
        RunQx({"simulate", "--method", "vector", "--realistic", "--blocks", "4", "--device",
               c.device, "--rserial", c.rserial, "--load-ohm", c.rserial, "--f1",
               std::to_string(c.f1), "--f2", std::to_string(c.f2), "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // every step settled, the reading steady
    const QJsonObject reading = JsonOf(run.out);
    const QJsonArray tones = reading["tones"].toArray();
    ASSERT_EQ(tones.size(), 2);
    const double frequencies[] = {c.f1, c.f2};
    for (int k = 0; k < 2; ++k) {
        const QJsonObject tone = tones[k].toObject();
        EXPECT_DOUBLE_EQ(tone["frequency_hz"].toDouble(), frequencies[k]);
        EXPECT_LT(RelativeError(tone, c.part.Impedance(frequencies[k])), 5e-4)
            << c.name << " at " << frequencies[k] << " Hz";
        // The stated expanded uncertainty covers the error.
        const std::complex<double> z(tone["resistance_ohm"].toDouble(),
                                     tone["reactance_ohm"].toDouble());
        EXPECT_LE(std::abs(z - c.part.Impedance(frequencies[k])),
                  tone["expanded_uncertainty_ohm"].toDouble())
            << c.name << " at " << frequencies[k] << " Hz";
    }
    EXPECT_EQ(reading["calibration_load"].toString(), "settled");
}

INSTANTIATE_TEST_SUITE_P(
    Parts, VectorAccuracyTest,
    ::testing::Values(
        AccuracyCase{"Resistor", "R=330", {330.0, 0.0, 0.0, false}, "330", 100, 500},
        AccuracyCase{"Coil", "R=5 L=10m", {5.0, 10e-3, 0.0, false}, "10", 100, 500},
        AccuracyCase{"Capacitor", "R=47 C=10u", {47.0, 0.0, 10e-6, false}, "100", 100, 500},
        AccuracyCase{
            "ParallelRC", "R=2k C=1u parallel", {2000.0, 0.0, 1e-6, true}, "1000", 100, 500},
        AccuracyCase{
            "ParallelRL", "R=10k L=1 parallel", {10e3, 1.0, 0.0, true}, "10000", 100, 1000},
        AccuracyCase{"Electrolytic", "R=0.2 C=47u", {0.2, 0.0, 47e-6, false}, "10", 1000, 100}),
    [](const auto& test) { return std::string(test.param.name); });

// The ESR of a 47 uF capacitor with 0.2 ohm at 1 kHz, within 0.5 %.
TEST_F(CliTest, VectorReadsTheEsrOfAnElectrolytic) {
    const CliRun run = RunQx({"simulate", "--method", "vector", "--realistic", "--blocks", "4",
                              "--device", "R=0.2 C=47u", "--rserial", "10", "--load-ohm", "10",
                              "--f1", "1000", "--f2", "100", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject reading = JsonOf(run.out);
    EXPECT_NEAR(reading["resistance_ohm"].toDouble(), 0.2, 0.2 * 0.005);
    EXPECT_NEAR(reading["capacitance_uf"].toDouble(), 47.0, 47.0 * 5e-4);
    EXPECT_EQ(reading["inductance_mh"].toDouble(), 0.0);
}

// ---- Recordings of other rates and sample formats ----------------------------------------

struct FormatCase {
    const char* name;
    int rate;
    const char* wavFormat;
    int subtype;  // what the file must hold
};

class VectorRecordingTest : public CliTest, public ::testing::WithParamInterface<FormatCase> {};

// What simulate analysed, saved at the rate and in the format asked, reads back through analyze
// to the very same reading: the modelled card's values are whole 16-bit steps, which each
// format holds exactly, so any scaling or clipping fault in writing or reading shows.
TEST_P(VectorRecordingTest, AnalyzeReadsTheSavedRunToTheSameReading) {
    const FormatCase& c = GetParam();
    const std::string dir = Path("rec");
    const CliRun simulated =
        RunQx({"simulate", "--method", "vector", "--realistic", "--blocks", "4", "--device",
               "R=20 L=100m", "--load-ohm", "100", "--rate", std::to_string(c.rate), "--wav-format",
               c.wavFormat, "--save-wav", dir, "--format", "json"});
    ASSERT_EQ(simulated.exitCode, 0) << simulated.err;

    SF_INFO info{};
    SNDFILE* file = sf_open((dir + "/device.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | c.subtype);

    const CliRun analyzed = RunQx({"analyze", "--method", "vector", "--open", dir + "/open.wav",
                                   "--short", dir + "/short.wav", "--load", dir + "/load.wav",
                                   "--load-ohm", "100", "--format", "json", dir + "/device.wav"});
    ASSERT_EQ(analyzed.exitCode, 0) << analyzed.err;
    const QJsonObject expected = JsonOf(simulated.out);
    const QJsonObject got = JsonOf(analyzed.out);
    for (const char* key : {"resistance_ohm", "reactance_ohm", "uncertainty_ohm"}) {
        EXPECT_EQ(got[key].toDouble(), expected[key].toDouble()) << key;
        EXPECT_EQ(got["tones"][1][key].toDouble(), expected["tones"][1][key].toDouble()) << key;
    }
    EXPECT_LT(RelativeError(got, Part{20.0, 0.1, 0.0, false}.Impedance(100.0)), 5e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VectorRecordingTest,
    ::testing::Values(FormatCase{"Pcm24At48k", 48000, "24", SF_FORMAT_PCM_24},
                      FormatCase{"FloatAt96k", 96000, "float", SF_FORMAT_FLOAT},
                      FormatCase{"Pcm16At8k", 8000, "16", SF_FORMAT_PCM_16},
                      FormatCase{"Pcm32At192k", 192000, "32", SF_FORMAT_PCM_32}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- The output ---------------------------------------------------------------------------

// The JSON object: the first tone's series model at the top, every tone in `tones`, numbers at
// full precision (a three-decimal truncation would not read back as the tone's own value).
TEST_F(CliTest, VectorJsonHoldsTheKeysAtFullPrecision) {
    const CliRun run = RunQx({"simulate", "--method", "vector", "--blocks", "3", "--device",
                              "R=47 C=10u", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject reading = JsonOf(run.out);
    for (const char* key : {"frequency_hz", "resistance_ohm", "reactance_ohm", "impedance_ohm",
                            "phase_deg", "inductance_mh", "capacitance_uf", "dissipation",
                            "quality", "uncertainty_ohm", "expanded_uncertainty_ohm"}) {
        EXPECT_TRUE(reading[key].isDouble()) << key;
    }
    const QJsonArray tones = reading["tones"].toArray();
    ASSERT_EQ(tones.size(), 2);
    for (const QJsonValue& tone : tones) {
        for (const char* key : {"frequency_hz", "resistance_ohm", "reactance_ohm", "impedance_ohm",
                                "phase_deg", "uncertainty_ohm", "expanded_uncertainty_ohm"}) {
            EXPECT_TRUE(tone[key].isDouble()) << key;
        }
    }
    EXPECT_EQ(tones[0]["resistance_ohm"].toDouble(), reading["resistance_ohm"].toDouble());
    EXPECT_EQ(tones[1]["frequency_hz"].toDouble(), 500.0);
    const double r = reading["resistance_ohm"].toDouble();
    EXPECT_NE(r, std::round(r * 1000.0) / 1000.0);
    // The series model of a capacitor: no inductance, C from X, D = R / |X|.
    const double x = reading["reactance_ohm"].toDouble();
    EXPECT_EQ(reading["inductance_mh"].toDouble(), 0.0);
    EXPECT_NEAR(reading["capacitance_uf"].toDouble(), -1e6 / (2 * std::numbers::pi * 100.0 * x),
                1e-9);
    EXPECT_NEAR(reading["dissipation"].toDouble(), r / -x, 1e-12);
}

// Text shows each quantity with its uncertainty, the digits it supports, and the steps' states.
TEST_F(CliTest, VectorTextShowsEachQuantityWithItsUncertainty) {
    const CliRun run = RunQx({"simulate", "--method", "vector", "--realistic", "--blocks", "4",
                              "--device", "R=5 L=10m", "--rserial", "10", "--load-ohm", "10"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* row :
         {"At 100 Hz:", "At 500 Hz:", "  |Z|    ", "  phase  ", "  Rs     ", "  Xs     ",
          "  Ls     ", "  D      ", "  Q      ", "  Rp     ", "  Lp     "}) {
        EXPECT_NE(run.out.find(row), std::string::npos) << row << "\n" << run.out;
    }
    // Every value row carries an uncertainty.
    std::istringstream lines(run.out);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  ") && !line.starts_with("  true")) {
            EXPECT_NE(line.find("\u00b1"), std::string::npos) << line;
            ++rows;
        }
    }
    EXPECT_EQ(rows, 20);  // nine quantities and the expanded uncertainty at each tone
    EXPECT_NE(run.out.find("Calibration: open settled, short settled, load of 10 \u03a9 settled"),
              std::string::npos)
        << run.out;
}

// The expanded uncertainty is what the reading's terms make of the stated tolerances: R serial's
// without a load step, the known resistor's with one; --verbose names the terms.
struct BudgetCase {
    const char* name;
    std::vector<std::string> options;
    double smallest, largest;  // expanded uncertainty / |Z| at the first tone
    const char* term;          // a term --verbose prints
};

class VectorBudgetTest : public CliTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(VectorBudgetTest, StatesTheToleranceThatApplies) {
    const BudgetCase& c = GetParam();
    std::vector<std::string> args = {"simulate", "--method", "vector",   "--realistic",
                                     "--blocks", "4",        "--device", "R=47 C=10u",
                                     "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun json = RunQx(args);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject reading = JsonOf(json.out);
    const double share =
        reading["expanded_uncertainty_ohm"].toDouble() / reading["impedance_ohm"].toDouble();
    EXPECT_GE(share, c.smallest);
    EXPECT_LE(share, c.largest);
    EXPECT_EQ(reading["expanded_uncertainty_ohm"].toDouble(),
              reading["tones"][0]["expanded_uncertainty_ohm"].toDouble());
    EXPECT_LT(reading["uncertainty_ohm"].toDouble(),
              reading["expanded_uncertainty_ohm"].toDouble());

    args.resize(args.size() - c.options.size() - 2);
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("--verbose");
    const CliRun text = RunQx(args);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find(c.term), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  U      \u00b1 "), std::string::npos) << text.out;
}

INSTANTIATE_TEST_SUITE_P(
    Tolerances, VectorBudgetTest,
    ::testing::Values(
        // R serial 100 ohm: 1 % and 100 / 5 kohm of input loading, added, x 2 / sqrt(3).
        BudgetCase{"DefaultRSerial", {}, 0.033, 0.036, "R serial 1 %"},
        BudgetCase{"LooseRSerial", {"--rserial-tolerance", "5"}, 0.080, 0.083, "R serial 5 %"},
        BudgetCase{"LoadStep", {"--load-ohm", "100"}, 0.0011, 0.0015, "known resistor 0.1 %"},
        BudgetCase{"PreciseLoad",
                   {"--load-ohm", "100", "--load-tolerance", "0.01"},
                   0.0001,
                   0.0004,
                   "known resistor 0.01 %"}),
    [](const auto& test) { return std::string(test.param.name); });

// A resistor's reactance is within its uncertainty of 0: no L, C, D or Q, which would be
// meaningless numbers (a capacitance of 0 +- 100 kF), and its R is Rs, not a capacitor's ESR.
TEST_F(CliTest, VectorTextShowsOnlyTheQuantitiesThatApply) {
    const CliRun run = RunQx({"simulate", "--blocks", "4", "--device", "R=330"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  Rs     330"), std::string::npos) << run.out;
    for (const char* row : {"  Ls ", "  Cs ", "  D  ", "  Q  ", "  Rp ", "  Lp ", "  Cp ", "ESR"}) {
        EXPECT_EQ(run.out.find(row), std::string::npos) << row << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("(no L, C, D or Q: the reactance is within U of 0)"), std::string::npos);
}

// Too few blocks for the open step to settle (the stream's first two blocks are silent), and
// the user is told so.
TEST_F(CliTest, VectorSaysWhenAStepHasNotSettled) {
    const CliRun run = RunQx({"simulate", "--method", "vector", "--realistic", "--blocks", "3",
                              "--device", "R=5 L=10m", "--rserial", "10", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject reading = JsonOf(run.out);
    EXPECT_EQ(reading["calibration_open"].toString(), "settling");
    EXPECT_EQ(reading["calibration_short"].toString(), "settled");
    EXPECT_NE(run.err.find("the open step is settling"), std::string::npos) << run.err;
}

// ---- Live, with a load stage ---------------------------------------------------------------

TEST_F(CliTest, MeasureAsksForTheLoadAndReadsThroughIt) {
    VirtualSoundCard card(10.0, 44100, CardImperfections::Realistic());
    VirtualWaveSystem system(card, false);
    RewiringUser user(
        card, {DeviceUnderTest::Open(), DeviceUnderTest::Short(), DeviceUnderTest::Resistor(10.0),
               DeviceUnderTest::SeriesRL(5.0, 10e-3)});
    std::istream keyboard(&user);
    std::ostringstream out, err;
    CommandIo io{keyboard, out, err};
    const int exitCode = RunMeasureOn(&system,
                                      {"--method", "vector", "--rserial", "10", "--load-ohm", "10",
                                       "--blocks", "5", "--format", "json"},
                                      io);
    ASSERT_EQ(exitCode, 0) << err.str();
    const std::string lines = out.str();

    const std::string prompts = err.str();
    const std::size_t shorted = prompts.find("Short the leads together");
    const std::size_t load = prompts.find("Connect the known resistor of 10 ohm");
    const std::size_t device = prompts.find("Connect the device");
    EXPECT_LT(shorted, load) << prompts;
    EXPECT_LT(load, device) << prompts;

    const QJsonObject reading = JsonOf(LastLine(lines));
    EXPECT_EQ(reading["calibration_load"].toString(), "settled");
    const Part coil{5.0, 10e-3, 0.0, false};
    EXPECT_LT(RelativeError(reading, coil.Impedance(100.0)), 5e-4) << lines;
    EXPECT_LT(RelativeError(reading["tones"][1].toObject(), coil.Impedance(500.0)), 5e-4);
    // One line per block before it: four stages of five.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 21);
    // Open leads read as no impedance at all: expected, so no warning about it.
    EXPECT_EQ(err.str().find("warning"), std::string::npos) << err.str();
}

// ---- Bad input ----------------------------------------------------------------------------

// Rewrites the first `frames` frames of a recording (all when negative) through `change`, which
// sees each frame's number and its left and right values (full scale 1), in the same rate and
// sample format.
void Rewrite(const std::string& from, const std::string& to, sf_count_t frames,
             const std::function<void(sf_count_t, double&, double&)>& change) {
    SF_INFO info{};
    SNDFILE* in = sf_open(from.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr) << from;
    std::vector<double> samples(static_cast<std::size_t>(info.frames) * 2);
    ASSERT_EQ(sf_readf_double(in, samples.data(), info.frames), info.frames);
    sf_close(in);
    const sf_count_t kept = frames < 0 ? info.frames : std::min(frames, info.frames);
    for (sf_count_t n = 0; n < kept; ++n) {
        change(n, samples[2 * static_cast<std::size_t>(n)],
               samples[2 * static_cast<std::size_t>(n) + 1]);
    }
    SNDFILE* out = sf_open(to.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << to;
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ASSERT_EQ(sf_writef_double(out, samples.data(), kept), kept);
    sf_close(out);
}

// Frames of a block at 48 kHz: as long as the meter's 16250 at 44.1 kHz.
constexpr sf_count_t kBlockAt48k = 17687;

// Writes the steady second and third blocks of a three-block recording twice over, the sense
// input one sample late from within the third block on, as from a recorder that doubled one of
// its samples: steady blocks before and after the slip.
void SlipWithinARepeat(const std::string& from, const std::string& to) {
    SF_INFO info{};
    SNDFILE* in = sf_open(from.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr) << from;
    ASSERT_GE(info.frames, 3 * kBlockAt48k);
    std::vector<double> samples(static_cast<std::size_t>(info.frames) * 2);
    ASSERT_EQ(sf_readf_double(in, samples.data(), info.frames), info.frames);
    sf_close(in);
    const auto steady = samples.begin() + 2 * kBlockAt48k;
    std::vector<double> slipped(steady, steady + 4 * kBlockAt48k);
    slipped.insert(slipped.end(), steady, steady + 4 * kBlockAt48k);
    const std::size_t slipAt = 2 * static_cast<std::size_t>(2 * kBlockAt48k + 5000);
    for (std::size_t i = slipped.size() - 1; i > slipAt; i -= 2) {
        slipped[i] = slipped[i - 2];
    }
    SNDFILE* out = sf_open(to.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << to;
    const sf_count_t frames = static_cast<sf_count_t>(slipped.size() / 2);
    ASSERT_EQ(sf_writef_double(out, slipped.data(), frames), frames);
    sf_close(out);
}

// Recordings of a run at 48 kHz (24-bit) with a load, one at 96 kHz (float), and changed copies
// of the 48 kHz device recording, made once for each suite that uses them.
class VectorFiles : public CliTest {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qx-cli-vector-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        for (const auto& [dir, rate, format] :
             {std::tuple{"r48", "48000", "24"}, std::tuple{"r96", "96000", "float"}}) {
            const CliRun run =
                RunQx({"simulate", "--method", "vector", "--realistic", "--blocks", "3", "--device",
                       "R=20 L=100m", "--load-ohm", "100", "--rate", rate, "--wav-format", format,
                       "--save-wav", folder_ + "/" + dir});
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        unsetenv("XDG_CONFIG_HOME");
        const std::string device = folder_ + "/r48/device.wav";
        Rewrite(device, folder_ + "/silent.wav", -1,
                [](sf_count_t, double&, double& right) { right = 0.0; });
        Rewrite(device, folder_ + "/clipped.wav", -1,
                [](sf_count_t, double& left, double&) { left *= 4.0; });
        // The leads touched in the last block: its sense moves by 1 %.
        Rewrite(device, folder_ + "/touched.wav", -1, [](sf_count_t n, double&, double& right) {
            if (n >= 2 * kBlockAt48k) {
                right *= 1.01;
            }
        });
        // Wired or recorded wrongly: the inputs swapped, the sense inverted, and one input
        // that slipped.
        Rewrite(device, folder_ + "/swapped.wav", -1,
                [](sf_count_t, double& left, double& right) { std::swap(left, right); });
        Rewrite(device, folder_ + "/inverted.wav", -1,
                [](sf_count_t, double&, double& right) { right = -right; });
        SlipWithinARepeat(device, folder_ + "/slipped.wav");
        Rewrite(device, folder_ + "/two_blocks.wav", 2 * kBlockAt48k,
                [](sf_count_t, double&, double&) {});
        WriteTestWav(folder_ + "/u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 48000, 20000);
        WriteTestWav(folder_ + "/mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, 20000);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // analyze --method vector on the 48 kHz run with its load, the device from `device`.
    static CliRun AnalyzeAt48k(const std::string& device) {
        return RunQx({"analyze", "--method", "vector", "--open", folder_ + "/r48/open.wav",
                      "--short", folder_ + "/r48/short.wav", "--load", folder_ + "/r48/load.wav",
                      "--load-ohm", "100", "--format", "json", device});
    }

    static std::string folder_;
};

std::string VectorFiles::folder_;

// A last block that settles leaves the steady blocks before it as the reading, and says so.
TEST_F(VectorFiles, ReadingIsTheMeanOfTheLastSteadyBlocks) {
    const CliRun touched = AnalyzeAt48k(folder_ + "/touched.wav");
    ASSERT_EQ(touched.exitCode, 0) << touched.err;
    const CliRun before = AnalyzeAt48k(folder_ + "/two_blocks.wav");
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const QJsonObject reading = JsonOf(touched.out);
    EXPECT_TRUE(reading["last_block_settling"].toBool());
    EXPECT_EQ(reading["averaged_blocks"].toInt(), 1);
    EXPECT_EQ(reading["resistance_ohm"].toDouble(),
              JsonOf(before.out)["resistance_ohm"].toDouble());
    EXPECT_NE(touched.err.find("the last block of the device stage was settling"),
              std::string::npos)
        << touched.err;
}

struct ImpossibleCase {
    const char* name;
    std::vector<std::string> files;  // --open, --short, then the device, in the 48 kHz folder
    const char* message;
};

class VectorImpossibleReadingTest : public VectorFiles,
                                    public ::testing::WithParamInterface<ImpossibleCase> {};

// Recordings that give readings no part gives: exit 1 with one error line naming the fault,
// after the reading when there is one (in valid JSON).
TEST_P(VectorImpossibleReadingTest, FailsNamingTheFault) {
    const ImpossibleCase& c = GetParam();
    const CliRun run =
        RunQx({"analyze", "--method", "vector", "--open", folder_ + "/" + c.files[0], "--short",
               folder_ + "/" + c.files[1], "--format", "json", folder_ + "/" + c.files[2]});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::size_t errorLine = run.err.rfind("qx-cli: ");
    ASSERT_NE(errorLine, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("qx-cli: warning:", errorLine), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message, errorLine), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
    EXPECT_EQ(run.err.find('\n', errorLine), run.err.size() - 1) << run.err;
    if (!run.out.empty()) {
        EXPECT_TRUE(JsonOf(run.out).contains("resistance_ohm")) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VectorImpossibleReadingTest,
    ::testing::Values(ImpossibleCase{"InputsSwapped",
                                     {"r48/open.wav", "r48/short.wav", "swapped.wav"},
                                     "below zero beyond its uncertainty"},
                      ImpossibleCase{"SenseInverted",
                                     {"r48/open.wav", "r48/short.wav", "inverted.wav"},
                                     "below zero beyond its uncertainty"},
                      ImpossibleCase{
                          "SenseSlipped",
                          {"r48/open.wav", "r48/short.wav", "slipped.wav"},
                          "slipped.wav: one input slipped 1 sample against the other by block 4"},
                      ImpossibleCase{"OpenAsDevice",
                                     {"r48/open.wav", "r48/short.wav", "r48/open.wav"},
                                     "r48/open.wav: the device reads as open leads"},
                      ImpossibleCase{"OpenAndShortSwapped",
                                     {"r48/short.wav", "r48/open.wav", "r48/device.wav"},
                                     "r48/short.wav: the open leads read as shorted ones"},
                      ImpossibleCase{"ShortAsOpen",
                                     {"r48/short.wav", "r48/short.wav", "r48/device.wav"},
                                     "r48/short.wav: the open leads read as shorted ones"}),
    [](const auto& test) { return std::string(test.param.name); });

struct BadCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's recordings folder
    int exitCode;
    const char* message;
};

class VectorBadInputTest : public VectorFiles, public ::testing::WithParamInterface<BadCase> {};

// analyze --method vector on the 48 kHz run, with `device` as DUT and these options.
std::vector<std::string> Analyze(std::vector<std::string> options,
                                 const std::string& device = "@/r48/device.wav") {
    std::vector<std::string> args = {"analyze",        "--method", "vector",         "--open",
                                     "@/r48/open.wav", "--short",  "@/r48/short.wav"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(device);
    return args;
}

std::vector<std::string> Simulate(std::vector<std::string> options) {
    std::vector<std::string> args = {"simulate", "--method", "vector", "--blocks", "2"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// One line on stderr naming the problem, the tool's exit code, nothing on stdout.
TEST_P(VectorBadInputTest, RefusesWithOneLine) {
    const BadCase& c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg.starts_with("@")) {
            arg = folder_ + arg.substr(1);
        }
    }
    const CliRun run = RunQx(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VectorBadInputTest,
    ::testing::Values(
        BadCase{"TonesTooClose", Simulate({"--f1", "100", "--f2", "101"}), 2,
                "the tones 100 Hz and 101 Hz are closer than a block of 0.368 s can separate"},
        BadCase{"ToneAboveTheLimit", Simulate({"--f2", "20000"}), 2,
                "the second tone, 20000 Hz, is above 0.45 x the sample rate (19845 Hz at 44100 "
                "Hz)"},
        BadCase{"ToneAboveTheLimitOfTheFile", Analyze({"--f1", "1000", "--f2", "21700"}), 2,
                "the second tone, 21700 Hz, is above 0.45 x the sample rate (21600 Hz at 48000 "
                "Hz)"},
        BadCase{"ToneBelowTheLowest", Simulate({"--f1", "5"}), 2,
                "the first tone, 5 Hz, is below the vector method's lowest tone, 10 Hz"},
        BadCase{"LoadOfZero", Simulate({"--load-ohm", "0"}), 2,
                "--load-ohm must be a number of ohms above 0, not '0'"},
        BadCase{"NegativeLoad", Analyze({"--load", "@/r48/load.wav", "--load-ohm", "-100"}), 2,
                "--load-ohm must be a number of ohms above 0, not '-100'"},
        BadCase{"LoadWithoutValue", Analyze({"--load", "@/r48/load.wav"}), 2,
                "--load and --load-ohm go together"},
        BadCase{"LoadWithTheSpecifiedMethod",
                {"simulate", "--method", "2", "--load-ohm", "100"},
                2,
                "--load-ohm needs --method vector"},
        BadCase{"ToleranceWithMethod2",
                {"simulate", "--method", "2", "--rserial-tolerance", "1"},
                2,
                "--rserial-tolerance needs --method vector"},
        BadCase{"ToleranceAboveHalf", Simulate({"--load-tolerance", "60"}), 2,
                "--load-tolerance must be a percentage from 0 to 50, not '60'"},
        BadCase{"LoadIsACoil", Analyze({"--load", "@/r48/device.wav", "--load-ohm", "100"}), 1,
                "/r48/device.wav: the known resistor of 100 \u03a9 reads as 66.27 \u03a9 at "
                "72.3\u00b0 at 100 Hz; not a resistor"},
        BadCase{
            "LoadOfAnotherValue", Analyze({"--load", "@/r48/load.wav", "--load-ohm", "130"}), 1,
            "/r48/load.wav: the known resistor of 130 \u03a9 reads as 100.5 \u03a9 at 0.0\u00b0"},
        BadCase{"LoadReadsAsOpen", Analyze({"--load", "@/r48/open.wav", "--load-ohm", "100"}), 1,
                "/r48/open.wav: the 100 \u03a9 load reads as open leads"},
        BadCase{"LoadReadsAsShort", Analyze({"--load", "@/r48/short.wav", "--load-ohm", "100"}), 1,
                "/r48/short.wav: the 100 \u03a9 load reads as shorted leads"},
        BadCase{"RatesDiffer", Analyze({}, "@/r96/device.wav"), 1,
                "/r96/device.wav: the sample rate is 96000 Hz, but "},
        BadCase{"SilentSense", Analyze({}, "@/silent.wav"), 1,
                "/silent.wav: the right input (sense) is silent in the last block"},
        BadCase{"ClippedDrive", Analyze({}, "@/clipped.wav"), 1,
                "/clipped.wav: the left input (drive) clipped in the last block"},
        BadCase{"EightBitSamples", Analyze({}, "@/u8.wav"), 1,
                "/u8.wav: samples are 8-bit PCM; 16-, 24- or 32-bit PCM or floating point is "
                "needed"},
        BadCase{"Mono", Analyze({}, "@/mono.wav"), 1, "/mono.wav: has 1 channel; stereo"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
