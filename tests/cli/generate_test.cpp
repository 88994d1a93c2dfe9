// generate writes the meter's own two-tone signal, continuous across blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

struct GenerateCase {
    std::vector<std::string> options;
    double seconds;
    double f1, f2;
    std::int16_t firstFrame;
    int rate = 44100;
    double levelDb = 0.0;
};

void PrintTo(const GenerateCase& c, std::ostream* out) {
    for (const std::string& option : c.options) {
        *out << option << " ";
    }
}

class GenerateTest : public CliTest, public ::testing::WithParamInterface<GenerateCase> {};

TEST_P(GenerateTest, WritesTheTwoToneSignal) {
    const GenerateCase& c = GetParam();
    std::vector<std::string> args = {"generate"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path("signal.wav"));
    const CliRun run = RunQx(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("signal.wav"), std::string::npos);

    SF_INFO info{};
    SNDFILE* file = sf_open(Path("signal.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.frames, std::llround(c.seconds * c.rate));

    const std::vector<std::int16_t> samples = ReadSamples(Path("signal.wav"));
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(samples[0], c.firstFrame);
    // One continuous signal, frame n carrying the phases (n + 1) * increment at the file's
    // rate, truncated and then scaled by the level: a block that restarted its phases, dropped
    // a frame or missed the level would be off by far more than the rounding.
    const double increment1 = 2.0 * M_PI * c.f1 / c.rate;
    const double increment2 = 2.0 * M_PI * c.f2 / c.rate;
    const double scale = std::pow(10.0, c.levelDb / 20.0);
    int worst = 0;
    for (std::size_t n = 0; n < samples.size() / 2; ++n) {
        ASSERT_EQ(samples[2 * n], samples[2 * n + 1]) << "frame " << n;
        const double k = static_cast<double>(n + 1);
        const double ideal = (std::sin(k * increment1) + std::sin(k * increment2)) * 16000.0;
        const long expected = std::lround(static_cast<int>(ideal) * scale);
        worst = std::max(worst, static_cast<int>(std::labs(samples[2 * n] - expected)));
    }
    EXPECT_LE(worst, 1);
    if (c.levelDb != 0.0) {
        EXPECT_NE(run.out.find("output level"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.out.find("output level"), std::string::npos) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, GenerateTest,
    ::testing::Values(
        GenerateCase{{"--seconds", "2"}, 2.0, 100.0, 500.0, 1366},
        GenerateCase{{"--seconds", "1", "--f1", "20", "--f2", "50"}, 1.0, 20.0, 50.0, 159},
        // A frequency with a fraction is played exactly; a length that is no
        // whole number of blocks ends mid-block.
        GenerateCase{
            {"--f1", "100.5", "--f2", "1000", "--seconds", "0.5"}, 0.5, 100.5, 1000.0, 2501},
        // Other rates keep the frequencies; a level scales the signal after it is formed.
        GenerateCase{{"--seconds", "1", "--rate", "48000"}, 1.0, 100.0, 500.0, 1255, 48000},
        GenerateCase{{"--seconds", "0.5", "--rate", "192000", "--level", "-20"},
                     0.5,
                     100.0,
                     500.0,
                     31,
                     192000,
                     -20.0},
        GenerateCase{{"--seconds", "1", "--level", "-40"}, 1.0, 100.0, 500.0, 14, 44100, -40.0}),
    qx_test::CaseName());

}  // namespace
