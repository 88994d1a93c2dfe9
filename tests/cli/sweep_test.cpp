// qx-cli's sweep commands: accuracy on the modelled card, recordings with silence before the
// stimulus, the output formats and the plot, and the refusals.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <algorithm>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>

#include "audio/duplex_audio.h"
#include "audio/virtual_wave_system.h"
#include "cli/cli_error.h"
#include "cli/sweep_commands.h"
#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "sim/loudspeaker.h"
#include "sim/virtual_sound_card.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/rewiring_user.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// The sample rate shared by the generated stimulus, the modelled card in Record and every WAV that
// WriteWav writes; the recordings are only analysed at the rate they were made.
constexpr int kRate = 48000;
// A plan from 100 Hz to 5000 Hz at three points per octave; each test that sweeps it expects
// exactly 18 points back.
const std::vector<std::string> kShortPlan = {"--from", "100", "--to", "5000", "--per-octave", "3"};

// Takes `a` by value so the copy is extended and returned; the caller's vectors stay unchanged,
// which lets one base argument list be joined to several endings.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The fields follow the csv columns in order, so ParseCsv can stream them in one after another.
struct Row {
    double frequency, magnitude, phase, resistance, reactance, uncertainty, expanded;
};

// The rows of csv output; stops at the first line that is not a row.
std::vector<Row> ParseCsv(const std::string& text) {
    // Reads the header first and checks it word for word, so a renamed or reordered column fails
    // here rather than being misread as numbers.
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "frequency_hz,impedance_ohm,phase_deg,resistance_ohm,reactance_ohm,"
              "uncertainty_ohm,expanded_uncertainty_ohm");
    std::vector<Row> rows;
    // A blank line or the end of the text ends the rows, so anything printed after a blank line is
    // not parsed.
    while (std::getline(in, line) && !line.empty()) {
        Row r{};
        char c1, c2, c3, c4, c5, c6;
        std::istringstream fields(line);
        // Each comma is read into a char, which stops the number before it; a field that fails to
        // parse turns the stream false, and the expectation below reports the whole line.
        fields >> r.frequency >> c1 >> r.magnitude >> c2 >> r.phase >> c3 >> r.resistance >> c4 >>
            r.reactance >> c5 >> r.uncertainty >> c6 >> r.expanded;
        EXPECT_TRUE(fields && c5 == ',' && c6 == ',') << line;
        rows.push_back(r);
    }
    return rows;
}

// Records a failure when the spec is refused but still returns a default device, so the calling
// test reports the bad spec and carries on.
DeviceUnderTest Parse(const std::string& spec) {
    DeviceUnderTest device;
    std::string error;
    EXPECT_TRUE(ParseDeviceSpec(spec, device, error)) << error;
    return device;
}

// Relative error of the measured R + jX against the model at ω = 2πf; for example a 33 Ω resistor
// read as 33.033 + 0j gives 0.033 / 33 = 1e-3.
double Error(const Row& r, const DeviceUnderTest& device) {
    const std::complex<double> truth = device.Impedance(2.0 * std::numbers::pi * r.frequency);
    return std::abs(std::complex<double>(r.resistance, r.reactance) - truth) / std::abs(truth);
}

struct PartCase {
    const char* name;
    const char* device;
};

const PartCase PART_CASES[] = {
    {"Resistor", "R=33"},
    {"CoilWithResistance", "R=5 L=10m"},
    {"CapacitorWithResistance", "R=2 C=10u"},
};

// Runs once for each entry of PART_CASES, with the test named after the entry's name.
class SimulateSweepPartTest : public CliTest, public ::testing::WithParamInterface<PartCase> {};

// Every point within 0.1 % of the part's impedance on the realistic card, and within its stated
// expanded uncertainty.
TEST_P(SimulateSweepPartTest, EveryPointWithinATenthOfAPercent) {
    // The realistic card with a 100 Ω series resistor; the device spec is parsed again below to
    // get the true impedance.
    const CliRun run = RunQx(Join({"simulate", "--sweep", "--realistic", "--format", "csv",
                                   "--rserial", "100", "--device", GetParam().device},
                                  kShortPlan));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Row> rows = ParseCsv(run.out);
    ASSERT_EQ(rows.size(), 18u);
    const DeviceUnderTest device = Parse(GetParam().device);
    for (const Row& r : rows) {
        // Relative accuracy of one tenth of a percent at every frequency.
        EXPECT_LT(Error(r, device), 1e-3) << r.frequency << " Hz";
        const std::complex<double> truth = device.Impedance(2.0 * std::numbers::pi * r.frequency);
        // Absolute distance from the truth in ohms, against the expanded uncertainty the command
        // states for that point.
        EXPECT_LE(std::abs(std::complex<double>(r.resistance, r.reactance) - truth), r.expanded)
            << r.frequency << " Hz";
        // The magnitude column must agree with the hypotenuse of its own resistance and reactance
        // to 1e-5 relative.
        EXPECT_NEAR(r.magnitude, std::hypot(r.resistance, r.reactance), 1e-5 * r.magnitude);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, SimulateSweepPartTest, ::testing::ValuesIn(PART_CASES),
                         qx_test::CaseName());

// The value of "key": in a flat json text.
double JsonNumber(const std::string& json, const std::string& key) {
    // Finds the first `"key": ` and parses the number after it; `key.size() + 4` skips the two
    // quotes, the colon and the space. A missing key fails the expectation and gives 0, so the
    // test goes on.
    const std::size_t at = json.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? 0.0 : std::stod(json.substr(at + key.size() + 4));
}

// A driver on the realistic card, free air and with 10 g on the cone: the curve within 0.3 %
// around the resonance, the small-signal parameters within 2 % and Vas within 5 %.
TEST_F(CliTest, SimulatedDriverGivesItsParameters) {
    // A driver resonant at 50 Hz with a 12 g moving mass; the command is also told of 10 g added
    // to the cone.
    const std::string spec = "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5 Mms=12g";
    const CliRun run =
        RunQx({"simulate", "--sweep", "--realistic", "--device", spec, "--from", "20", "--to",
               "5000", "--speaker", "--added-mass", "10", "--diameter", "130", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const DeviceUnderTest device = Parse(spec);
    // The cone area comes from the 130 mm diameter: radius 0.065 m, so π · 0.065² ≈ 0.01327 m²,
    // the same area the command derives from --diameter 130.
    const LoudspeakerTruth truth = TrueParameters(device.speaker, std::numbers::pi * 0.065 * 0.065);

    std::size_t at = 0;
    int nearResonance = 0;
    // Each point object is cut from its opening brace up to the next '}'; `++at` moves the search
    // past this object so the next match is the next point.
    while ((at = run.out.find("{\"frequency_hz\": ", at)) != std::string::npos) {
        const std::string point = run.out.substr(at, run.out.find('}', at) - at);
        Row r{};
        r.frequency = JsonNumber(point, "frequency_hz");
        r.resistance = JsonNumber(point, "resistance_ohm");
        r.reactance = JsonNumber(point, "reactance_ohm");
        // Only points from 25 Hz to 100 Hz, around the resonance, are held to 0.3 % and counted.
        if (r.frequency >= 25.0 && r.frequency <= 100.0) {
            EXPECT_LT(Error(r, device), 3e-3) << r.frequency << " Hz";
            ++nearResonance;
        }
        ++at;
    }
    // Guards against a sweep that checks too few points, or none, near the resonance.
    EXPECT_GE(nearResonance, 20);
    // Each entry pairs a json key with the true value in that key's unit (mH, g, mm/N and litres
    // through the 1e3 factors) and a relative tolerance; Vas alone is allowed 5 %.
    const struct {
        const char* key;
        double truth;
        double tolerance;
    } expected[] = {{"re_ohm", truth.re, 0.02},       {"fs_hz", truth.fs, 0.02},
                    {"qms", truth.qms, 0.02},         {"qes", truth.qes, 0.02},
                    {"qts", truth.qts, 0.02},         {"le_mh", truth.le * 1e3, 0.02},
                    {"mms_g", truth.mms * 1e3, 0.02}, {"cms_mm_per_n", truth.cms * 1e3, 0.02},
                    {"bl_tm", truth.bl, 0.02},        {"vas_l", truth.vas * 1e3, 0.05}};
    for (const auto& e : expected) {
        EXPECT_NEAR(JsonNumber(run.out, e.key), e.truth, e.tolerance * e.truth) << e.key;
    }
}

// Writes interleaved 16-bit stereo frames at the sweep's rate.
void WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    // The file's rate is kRate and it holds two channels, so `samples.size() / 2` frames are
    // written.
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed open ends this void helper at once through the fatal assertion, before anything is
    // written.
    ASSERT_NE(file, nullptr);
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(file);
}

std::vector<std::int16_t> ReadWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr);
    // The buffer holds two channels per frame, matching what WriteWav writes.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// What the modelled card records while the stimulus plays through `device`, after `silence`
// frames of it.
std::vector<std::int16_t> Record(const std::vector<std::int16_t>& stimulus,
                                 const DeviceUnderTest& device, std::size_t silence) {
    // The card's latency is set to `silence`, so the captured stimulus begins that many frames
    // into the recording.
    CardImperfections faults = CardImperfections::Realistic();
    faults.latencyFrames = static_cast<std::int32_t>(silence);
    // The 100.0 matches the --rserial 100 that AnalyzeSweepTest passes to analyze.
    VirtualSoundCard card(100.0, kRate, faults);
    card.SetDevice(device);
    std::vector<std::int16_t> played(stimulus);
    // Appends silence + 4800 frames of zeros, enough for the delayed stimulus plus a 0.1 s tail at
    // 48 kHz; for silence 62500 that is 67300 frames.
    played.resize(played.size() + 2 * (silence + 4800), 0);
    std::vector<std::int16_t> captured(played.size());
    // Process counts frames, so the interleaved stereo sample count is halved.
    card.Process(played.data(), captured.data(), played.size() / 2);
    return captured;
}

class AnalyzeSweepTest : public CliTest {
  protected:
    // Generates the stimulus once per test and records the three standards with different leading
    // silences, 777, 12345 and 3 frames, so analyze must find the start in each recording on its
    // own.
    void SetUp() override {
        CliTest::SetUp();
        const CliRun generated =
            RunQx(Join({"generate", "--sweep", Path("stimulus.wav")}, kShortPlan));
        ASSERT_EQ(generated.exitCode, 0) << generated.err;
        stimulus_ = ReadWav(Path("stimulus.wav"));
        WriteWav(Path("open.wav"), Record(stimulus_, DeviceUnderTest::Open(), 777));
        WriteWav(Path("short.wav"), Record(stimulus_, DeviceUnderTest::Short(), 12345));
        // The 100 Ω load here matches the --load-ohm 100 that Analyze passes.
        WriteWav(Path("load.wav"), Record(stimulus_, DeviceUnderTest::Resistor(100.0), 3));
    }

    // Writes the device recording as dut.wav and analyses it against the three standards; options
    // in `extra` come after the plan, and the expectations of ImpossibleSweepTest rely on a later
    // --open replacing the first.
    CliRun Analyze(const std::vector<std::int16_t>& device, std::vector<std::string> extra = {}) {
        WriteWav(Path("dut.wav"), device);
        std::vector<std::string> args = {"analyze",    "--sweep",
                                         "--open",     Path("open.wav"),
                                         "--short",    Path("short.wav"),
                                         "--load",     Path("load.wav"),
                                         "--load-ohm", "100",
                                         "--rserial",  "100",
                                         "--format",   "csv"};
        args = Join(Join(args, kShortPlan), extra);
        // The device recording is the one positional argument, and it goes last.
        args.push_back(Path("dut.wav"));
        return RunQx(args);
    }

    std::vector<std::int16_t> stimulus_;
};

// The start is found wherever the stimulus begins, in each recording on its own.
TEST_F(AnalyzeSweepTest, FindsTheStimulusAfterLeadingSilence) {
    const DeviceUnderTest coil = DeviceUnderTest::SeriesRL(5.0, 10e-3);
    // No silence, a single frame, and 62500 frames (about 1.3 s at 48 kHz).
    for (const std::size_t silence : {0u, 1u, 62500u}) {
        const CliRun run = Analyze(Record(stimulus_, coil, silence));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Row> rows = ParseCsv(run.out);
        ASSERT_EQ(rows.size(), 18u);
        for (const Row& r : rows) {
            EXPECT_LT(Error(r, coil), 1e-3) << silence << " frames, " << r.frequency << " Hz";
        }
    }
}

// `make` derives the bad recording from a good one, so each case changes only the thing it names.
struct BadRecordingCase {
    const char* name;
    std::vector<std::int16_t> (*make)(const std::vector<std::int16_t>& good);
    const char* message;  // part of the one-line error
};

const BadRecordingCase BAD_RECORDINGS[] = {
    {"Silence",
     [](const std::vector<std::int16_t>& good) { return std::vector<std::int16_t>(good.size()); },
     "silent"},
    {"NoStimulus",
     [](const std::vector<std::int16_t>& good) {
         std::vector<std::int16_t> noise(good.size());
         // A linear congruential sequence from seed 1 that wraps modulo 2³²; the top twelve bits
         // minus 2048 give values from -2048 to 2047, the same noise on every run.
         std::uint32_t x = 1;
         for (std::int16_t& v : noise) {
             x = x * 1664525u + 1013904223u;
             v = static_cast<std::int16_t>(static_cast<int>(x >> 20) - 2048);
         }
         return noise;
     },
     "marker"},
    {"Clipped",
     [](const std::vector<std::int16_t>& good) {
         std::vector<std::int16_t> loud(good);
         for (std::int16_t& v : loud) {
             // Tripling drives the peaks past full scale, and the clamp flattens them at the
             // 16-bit limits, as a clipping input would.
             v = static_cast<std::int16_t>(std::clamp(3 * static_cast<int>(v), -32768, 32767));
         }
         return loud;
     },
     "clipped"},
    {"TooShort",
     [](const std::vector<std::int16_t>& good) {
         return std::vector<std::int16_t>(good.begin(), good.begin() + good.size() / 2);
     },
     "ends"},
    // Refused before it is read, so that memory stays bounded by the plan.
    {"FarLongerThanItsPlan",
     [](const std::vector<std::int16_t>& good) {
         std::vector<std::int16_t> longer(good);
         // Adds 2 · 60 · kRate zero samples, 60 s of stereo frames, on top of three times the good
         // length.
         longer.resize(3 * good.size() + 2 * 60 * kRate, 0);
         return longer;
     },
     "far longer than the sweep's"},
};

class BadRecordingTest : public AnalyzeSweepTest,
                         public ::testing::WithParamInterface<BadRecordingCase> {};

// A recording that cannot be measured: one line naming the file and why, nothing on stdout.
TEST_P(BadRecordingTest, RefusedInOneLine) {
    // A 47 Ω resistor behind 1000 frames of silence is the good recording that each case spoils.
    const std::vector<std::int16_t> good = Record(stimulus_, DeviceUnderTest::Resistor(47.0), 1000);
    const CliRun run = Analyze(GetParam().make(good));
    EXPECT_EQ(run.exitCode, EXIT_INPUT);
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Exactly one newline on stderr: the refusal is a single line and nothing else is printed.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("dut.wav"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Recordings, BadRecordingTest, ::testing::ValuesIn(BAD_RECORDINGS),
                         qx_test::CaseName());

// `open` names the recording passed as --open, and `make` gets both the good device recording and
// the open one.
struct ImpossibleSweepCase {
    const char* name;
    const char* open;  // the recording given as --open
    std::vector<std::int16_t> (*make)(const std::vector<std::int16_t>& good,
                                      const std::vector<std::int16_t>& open);
    const char* message;  // part of the one error line
};

// The sense input one sample late from the middle of the recording on, as from a recorder
// that doubled one of its samples.
std::vector<std::int16_t> Slipped(const std::vector<std::int16_t>& good,
                                  const std::vector<std::int16_t>&) {
    // The loop starts at the last odd index, the second channel of the last frame, and goes
    // backwards two at a time, so each sample is copied from the previous frame before that frame
    // is overwritten; the first half keeps its timing.
    std::vector<std::int16_t> slipped(good);
    for (std::size_t i = slipped.size() - 1; i > slipped.size() / 2; i -= 2) {
        slipped[i] = slipped[i - 2];
    }
    return slipped;
}

const ImpossibleSweepCase IMPOSSIBLE_SWEEPS[] = {
    {"InputsSwapped", "open.wav",
     [](const std::vector<std::int16_t>& good, const std::vector<std::int16_t>&) {
         std::vector<std::int16_t> swapped(good);
         // Swaps the two channels within every frame.
         for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
             std::swap(swapped[i], swapped[i + 1]);
         }
         return swapped;
     },
     "below zero beyond its uncertainty"},
    {"SenseInverted", "open.wav",
     [](const std::vector<std::int16_t>& good, const std::vector<std::int16_t>&) {
         std::vector<std::int16_t> inverted(good);
         // Odd indices are the second channel of each frame, so only that channel is inverted.
         for (std::size_t i = 1; i < inverted.size(); i += 2) {
             inverted[i] = static_cast<std::int16_t>(std::max(-32767, -inverted[i]));
         }
         return inverted;
     },
     "below zero beyond its uncertainty"},
    {"SenseSlipped", "open.wav", Slipped, "slip"},
    {"OpenAsDevice", "open.wav",
     [](const std::vector<std::int16_t>&, const std::vector<std::int16_t>& open) { return open; },
     "reads as open leads at every frequency"},
    {"ShortAsOpen", "short.wav",
     [](const std::vector<std::int16_t>& good, const std::vector<std::int16_t>&) { return good; },
     "the open leads read as shorted ones at 18 of 18 frequencies"},
};

class ImpossibleSweepTest : public AnalyzeSweepTest,
                            public ::testing::WithParamInterface<ImpossibleSweepCase> {};

// Recordings that give curves no part gives: one error line naming the fault and exit status 1,
// after the points in valid JSON (null where a value is not finite) once they are measured.
TEST_P(ImpossibleSweepTest, FailsNamingTheFault) {
    // A coil behind 1000 frames of silence, recorded on the same realistic card as the standards.
    const ImpossibleSweepCase& c = GetParam();
    const std::vector<std::int16_t> good =
        Record(stimulus_, DeviceUnderTest::SeriesRL(5.0, 10e-3), 1000);
    const CliRun run = Analyze(c.make(good, ReadWav(Path("open.wav"))),
                               {"--open", Path(c.open), "--format", "json"});
    EXPECT_EQ(run.exitCode, EXIT_INPUT) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Some faults are found from the standards alone; then nothing is printed, and the JSON checks
    // do not apply.
    if (run.out.empty()) {
        return;  // refused before the device was measured
    }
    QJsonParseError error{};
    const QJsonDocument points =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
    EXPECT_EQ(points["points"].toArray().size(), 18) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Recordings, ImpossibleSweepTest, ::testing::ValuesIn(IMPOSSIBLE_SWEEPS),
                         qx_test::CaseName());

struct BadPlanCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;
};

const BadPlanCase BAD_PLANS[] = {
    {"FromAboveTo", {"--from", "5000", "--to", "100"}, "below"},
    {"FromEqualsTo", {"--from", "1000", "--to", "1000"}, "below"},
    {"FromBelowTenHertz", {"--from", "5"}, "10 Hz"},
    {"ToAboveRateLimit", {"--to", "20000", "--rate", "44100"}, "19845 Hz"},
    {"NoPointsPerOctave", {"--per-octave", "0"}, "--per-octave"},
    {"TooManyPointsPerOctave", {"--per-octave", "97"}, "--per-octave"},
    {"FractionalPointsPerOctave", {"--per-octave", "2.5"}, "--per-octave"},
    {"LevelAboveFullScale", {"--level", "3"}, "--level"},
    {"PlotOfUnknownType", {"--plot", "z.jpg"}, "--plot"},
    {"MassWithoutSpeaker", {"--added-mass", "10"}, "--speaker"},
};

class BadPlanTest : public CliTest, public ::testing::WithParamInterface<BadPlanCase> {};

// Each sweep command refuses a plan that cannot be swept, in one line, before any work.
TEST_P(BadPlanTest, RefusedByEveryCommand) {
    // Runs the same bad options through all four sweep commands; the file names are never opened,
    // because each refusal must come before any work.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"generate", "--sweep", Path("x.wav")},
          std::vector<std::string>{"simulate", "--sweep"},
          std::vector<std::string>{"analyze", "--sweep", "--open", "o.wav", "--short", "s.wav",
                                   "d.wav"},
          std::vector<std::string>{"sweep", "--no-prompt"}}) {
        // Skips the plan cases whose names begin with "Plot", together with the added-mass case,
        // for generate.
        if (command[0] == "generate" && std::string(GetParam().name).find("Plot") == 0) {
            continue;  // generate draws nothing
        }
        if (command[0] == "generate" && std::string(GetParam().name) == "MassWithoutSpeaker") {
            continue;
        }
        const CliRun run = RunQx(Join(command, GetParam().options));
        EXPECT_EQ(run.exitCode, EXIT_USAGE) << command[0] << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << command[0];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    }
    // Refused before any work, so generate must not have created its output file.
    EXPECT_FALSE(std::filesystem::exists(Path("x.wav")));
}

INSTANTIATE_TEST_SUITE_P(Plans, BadPlanTest, ::testing::ValuesIn(BAD_PLANS), qx_test::CaseName());

// Each format's parser reduces its output to (frequency, |Z|, phase), so all four can be compared
// with the csv reference.
struct FormatCase {
    const char* name;
    // The points the output holds as (frequency, |Z|, phase).
    std::vector<std::array<double, 3>> (*parse)(const std::string& out);
};

std::vector<std::array<double, 3>> FromRows(const std::vector<Row>& rows) {
    std::vector<std::array<double, 3>> points;
    for (const Row& r : rows) {
        points.push_back({r.frequency, r.magnitude, r.phase});
    }
    return points;
}

const FormatCase FORMATS[] = {
    {"csv", [](const std::string& out) { return FromRows(ParseCsv(out)); }},
    {"text",
     [](const std::string& out) {
         std::istringstream in(out);
         std::string line;
         std::getline(in, line);
         // The heading's first non-blank text must be "frequency (Hz)", so the table starts with
         // that column.
         EXPECT_EQ(line.find("frequency (Hz)"), line.find_first_not_of(' '));
         std::vector<std::array<double, 3>> points;
         while (std::getline(in, line) && !line.empty()) {
             Row r{};
             // Text rows are split on whitespace; only the first three columns are kept.
             std::istringstream(line) >> r.frequency >> r.magnitude >> r.phase >> r.resistance >>
                 r.reactance >> r.uncertainty;
             points.push_back({r.frequency, r.magnitude, r.phase});
         }
         return points;
     }},
    {"json",
     [](const std::string& out) {
         // The object must start at the first byte and end with "}\n", so nothing else is printed
         // around it.
         EXPECT_EQ(out.front(), '{');
         EXPECT_EQ(out.substr(out.size() - 2), "}\n");
         std::vector<std::array<double, 3>> points;
         std::size_t at = 0;
         while ((at = out.find("{\"frequency_hz\": ", at)) != std::string::npos) {
             const std::string p = out.substr(at, out.find('}', at) - at);
             points.push_back({JsonNumber(p, "frequency_hz"), JsonNumber(p, "impedance_ohm"),
                               JsonNumber(p, "phase_deg")});
             ++at;
         }
         return points;
     }},
    {"zma",
     [](const std::string& out) {
         std::istringstream in(out);
         std::vector<std::array<double, 3>> points;
         std::array<double, 3> p{};
         // Reads number triples until a read fails; the eof check below tells a clean end apart
         // from a stop at text that is not a number.
         while (in >> p[0] >> p[1] >> p[2]) {
             points.push_back(p);
         }
         EXPECT_TRUE(in.eof()) << "only numbers";
         return points;
     }},
};

class SweepFormatTest : public CliTest, public ::testing::WithParamInterface<FormatCase> {};

// Each format holds every point, the same values as csv, and nothing else on stdout.
TEST_P(SweepFormatTest, HoldsEveryPoint) {
    const std::vector<std::string> common =
        Join({"simulate", "--sweep", "--device", "R=2 C=10u"}, kShortPlan);
    const CliRun csv = RunQx(Join(common, {"--format", "csv"}));
    const CliRun run = RunQx(Join(common, {"--format", GetParam().name}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto reference = FromRows(ParseCsv(csv.out));
    const auto points = GetParam().parse(run.out);
    ASSERT_EQ(points.size(), reference.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // The 1e-3 relative plus 1e-3 absolute tolerance lets values near zero pass; a
            // reference of 0 allows up to 0.001.
            EXPECT_NEAR(points[i][k], reference[i][k], 1e-3 * std::abs(reference[i][k]) + 1e-3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SweepFormatTest, ::testing::ValuesIn(FORMATS),
                         qx_test::CaseName());

// `term` is the text the --verbose table must show, and `share` is that tolerance's limit as a
// share of |Z|.
struct BudgetCase {
    std::string name;
    std::vector<std::string> options;
    const char* term;  // the column of the tolerance that counts
    double share;      // the tolerance's limit as a share of |Z|
};

class SweepBudgetTest : public CliTest, public ::testing::WithParamInterface<BudgetCase> {};

// Each point states its expanded uncertainty in json (beside the statistical sigma) and in the
// text table; the tolerance given is the one that counts (R serial's without a load sweep, the
// known resistor's with one), and --verbose lists each point's terms.
TEST_P(SweepBudgetTest, StatesEachPointsUncertainty) {
    const BudgetCase& c = GetParam();
    const std::vector<std::string> common =
        Join(Join({"simulate", "--sweep", "--realistic", "--rserial", "10", "--device", "R=4.7"},
                  kShortPlan),
             c.options);
    const CliRun json = RunQx(Join(common, {"--format", "json"}));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::size_t first = json.out.find("{\"frequency_hz\"");
    ASSERT_NE(first, std::string::npos) << json.out;
    const std::string point = json.out.substr(first, json.out.find('}', first) - first);
    const double sigma = JsonNumber(point, "uncertainty_ohm");
    const double expanded = JsonNumber(point, "expanded_uncertainty_ohm");
    // The tolerance's term alone (a rectangular limit, k = 2) and no more than 5 % beside it.
    const double term = 2.0 * c.share * 4.7 / std::sqrt(3.0);
    EXPECT_GT(expanded, 2.0 * sigma);
    EXPECT_GE(expanded, term);
    // The upper bound leaves room beside the tolerance term for the other terms and the
    // statistical sigma.
    EXPECT_LE(expanded, 1.6 * term + 4.0 * sigma) << point;

    const CliRun text = RunQx(Join(common, {"--verbose"}));
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The text table must carry a U column heading.
    EXPECT_NE(text.out.find(")  U ("), std::string::npos) << text.out;
    const std::size_t budget = text.out.find("The uncertainty of each point, in ");
    ASSERT_NE(budget, std::string::npos) << text.out;
    const std::string terms = text.out.substr(budget);
    EXPECT_NE(terms.find(c.term), std::string::npos) << terms;
    // The budget section holds two lines besides one line for each of the 18 points.
    EXPECT_EQ(std::count(terms.begin(), terms.end(), '\n'), 2 + 18) << terms;
}

INSTANTIATE_TEST_SUITE_P(Steps, SweepBudgetTest,
                         ::testing::Values(BudgetCase{"NoLoadRSerial5Percent",
                                                      {"--no-load", "--rserial-tolerance", "5"},
                                                      "R serial 5 %",
                                                      0.05 + 10.0 / 5000.0},
                                           BudgetCase{"LoadKnownResistor1Percent",
                                                      {"--load-tolerance", "1"},
                                                      "known resistor 1 %",
                                                      0.01}),
                         qx_test::CaseName());

// The plot is a whole PNG or SVG with its axes named; a plot that cannot be written leaves
// stdout empty.
TEST_F(CliTest, PlotsArePngOrSvg) {
    const std::vector<std::string> common =
        Join({"simulate", "--sweep", "--device", "R=5 L=10m"}, kShortPlan);
    CliRun run = RunQx(Join(common, {"--plot", Path("z.png")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(Path("z.png")), "PNG"));
    // The PNG must load whole at 960 × 640.
    EXPECT_EQ(image.size(), QSize(960, 640));

    run = RunQx(Join(common, {"--plot", Path("z.svg")}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream svg(Path("z.svg"));
    const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    // `rfind` starting from 0 checks only for a prefix: the SVG has to begin with the XML
    // declaration.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
    for (const char* label : {"Frequency (Hz)", "Phase", "|Z|"}) {
        EXPECT_NE(text.find(label), std::string::npos) << label;
    }

    // The directory does not exist, so the plot cannot be written; the run fails with the file
    // named and prints no points.
    run = RunQx(Join(common, {"--plot", Path("missing/z.png")}));
    EXPECT_EQ(run.exitCode, EXIT_INPUT);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("z.png"), std::string::npos) << run.err;
}

// The live command through the stream on the modelled card: open, short, load and device
// stages with a progress bar, and the coil's curve on stdout.
// On a terminal the bar redraws one line; into a file or pipe each stage is one line.
class LiveSweepTest : public CliTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveSweepTest, MeasuresTheCoil) {
    // When true, the command is told stderr is a terminal.
    const bool terminal = GetParam();
    VirtualSoundCard card(100.0, kRate, CardImperfections::Realistic());
    VirtualWaveSystem system(card, false);
    // Each Enter rewires the card for the next stage, as the user would.
    struct Rewiring : std::streambuf {
        VirtualSoundCard& card;
        int stage = 0;
        char newline = '\n';
        explicit Rewiring(VirtualSoundCard& c) : card(c) {}
        // Called whenever the command reads past the served character: it wires the next device
        // into the card and serves one newline, so each Enter the command waits for switches the
        // leads before that stage plays. After the four stages it returns end of file.
        int_type underflow() override {
            const DeviceUnderTest devices[] = {DeviceUnderTest::Open(), DeviceUnderTest::Short(),
                                               DeviceUnderTest::Resistor(100.0),
                                               DeviceUnderTest::SeriesRL(5.0, 10e-3)};
            if (stage >= 4) {
                return traits_type::eof();
            }
            card.SetDevice(devices[stage++]);
            // The get area is just the one newline; once that is consumed, the next read calls
            // underflow again.
            setg(&newline, &newline, &newline + 1);
            return traits_type::to_int_type(newline);
        }
    } rewiring(card);
    std::istream in(&rewiring);
    std::ostringstream out, err;
    CommandIo io{in, out, err, terminal};
    const int code = RunSweepOn(
        &system, Join({"--rserial", "100", "--load-ohm", "100", "--format", "csv"}, kShortPlan),
        io);
    ASSERT_EQ(code, 0) << err.str();
    const std::string said = err.str();
    // The final progress text and the carriage return that redraws the bar appear only on a
    // terminal.
    EXPECT_EQ(said.find("100 % the device") != std::string::npos, terminal) << said;
    EXPECT_EQ(said.find('\r') != std::string::npos, terminal) << said;
    if (!terminal) {
        // Four instructions and four headings.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 8) << said;
    }
    const std::vector<Row> rows = ParseCsv(out.str());
    ASSERT_EQ(rows.size(), 18u);
    for (const Row& r : rows) {
        EXPECT_LT(Error(r, DeviceUnderTest::SeriesRL(5.0, 10e-3)), 1e-3) << r.frequency;
    }
}

INSTANTIATE_TEST_SUITE_P(Stderr, LiveSweepTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Terminal" : "FileOrPipe";
                         });

// A driver swept live with its fit: after the device the resonance is swept again without an
// Enter, each stage is saved under its name, and analyze --sweep given those files prints the
// live sweep's output byte for byte; without the resonance's file it fits the coarse points as
// it always did.
TEST_F(CliTest, LiveDriverSweepRefinesTheResonanceAndSavesEveryStage) {
    // A driver resonant at 110 Hz; the card's 10.0 matches the --rserial 10 below.
    const std::string spec = "speaker Re=6 Le=0.5m fs=110 Qms=5 Qes=0.5";
    const DeviceUnderTest driver = Parse(spec);
    VirtualSoundCard card(10.0, kRate, CardImperfections::Realistic());
    VirtualWaveSystem system(card, false);
    // Wires open, short and driver in turn as the prompts are answered; there is no load stage.
    RewiringUser user(card, {DeviceUnderTest::Open(), DeviceUnderTest::Short(), driver});
    std::istream in(&user);
    std::ostringstream out, err;
    CommandIo io{in, out, err};
    const std::vector<std::string> common =
        Join({"--rserial", "10", "--speaker", "--coil", "plain", "--format", "json"}, kShortPlan);
    ASSERT_EQ(RunSweepOn(&system, Join(common, {"--save-wav", Path("stages")}), io), 0)
        << err.str();
    const std::string said = err.str();
    // The device sweep must come before the resonance sweep, and the resonance sweep must be there
    // at all.
    const std::size_t device = said.find("Sweeping the device: ");
    const std::size_t resonance = said.find("Sweeping the device around its resonance: ");
    ASSERT_NE(resonance, std::string::npos) << said;
    EXPECT_LT(device, resonance) << said;
    // Three prompts, four headings: no prompt before the resonance.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 7) << said;

    // The stage files saved by the live sweep, given to analyze as the standards and the device.
    const std::vector<std::string> files = {"--open", Path("stages/open.wav"), "--short",
                                            Path("stages/short.wav"), Path("stages/device.wav")};
    const CliRun refined =
        RunQx(Join(Join({"analyze", "--sweep"}, common),
                   Join(files, {"--resonance-sweep", Path("stages/resonance.wav")})));
    ASSERT_EQ(refined.exitCode, 0) << refined.err;
    // Given the same saved recordings, the offline analysis must match the live output byte for
    // byte.
    EXPECT_EQ(refined.out, out.str());
    EXPECT_NEAR(JsonNumber(out.str(), "fs_hz"), 110.0, 0.5) << out.str();
    // The coarse points alone, three per octave, are too few to place the resonance.
    const CliRun coarse = RunQx(Join(Join({"analyze", "--sweep"}, common), files));
    // Without the resonance recording, the analysis is refused as a usage error naming the missing
    // resonance.
    EXPECT_EQ(coarse.exitCode, EXIT_USAGE) << coarse.err;
    EXPECT_NE(coarse.err.find("no resonance within the sweep's range"), std::string::npos)
        << coarse.err;
}

}  // namespace
