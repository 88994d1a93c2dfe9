// What the vector analysis makes of setups it cannot measure with, of loads it cannot use and
// of blocks that are silent, clipped or of the wrong length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "tests/engine/vector_bench.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace qx_test;

// One Configure call with the result it must give; `name` becomes the test's name.
struct SetupCase {
    std::string name;
    VectorSetup setup;
    VectorSetupResult expected;
};

// Builds a setup from the five numbers the cases vary; R serial defaults to 100 ohm, so only the
// resistance cases pass it.
VectorSetup Setup(double rate, double f1, double f2, int frames, double rs = 100.0) {
    VectorSetup s;
    s.sampleRate = rate;
    s.frequencies[0] = f1;
    s.frequencies[1] = f2;
    s.blockFrames = frames;
    s.seriesResistance = rs;
    return s;
}

class VectorSetupRefusal : public ::testing::TestWithParam<SetupCase> {};

// A refused setup says why, and the analysis then reads no block.
TEST_P(VectorSetupRefusal, SaysWhy) {
    const SetupCase& c = GetParam();
    VectorAnalysis analysis;
    EXPECT_EQ(analysis.Configure(c.setup), c.expected);
    if (c.expected != VectorSetupResult::Ok) {
        // Two interleaved channels per frame, every sample 100, so a block that would pass the
        // level checks still reads invalid on account of the refusal alone; with no frames the
        // buffer is empty.
        std::vector<std::int16_t> block(2 * static_cast<std::size_t>(c.setup.blockFrames), 100);
        const VectorReading r =
            analysis.Process(block.data(), c.setup.blockFrames, MODE_MEASURE_2, 0);
        EXPECT_FALSE(r.valid);
    }
}

// Stands for a tone that is no number; any comparison with NaN is false, so a range check written
// only as "lower than" or "higher than" would let it through.
const double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Setups, VectorSetupRefusal,
    ::testing::Values(
        SetupCase{"Default", VectorSetup{}, VectorSetupResult::Ok},
        SetupCase{"LowestRate", Setup(8000.0, 10.0, 3600.0, 8000), VectorSetupResult::Ok},
        SetupCase{"HighestRate", Setup(192000.0, 10.0, 86400.0, 192000), VectorSetupResult::Ok},
        SetupCase{"RateTooLow", Setup(7999.0, 100.0, 500.0, 8000),
                  VectorSetupResult::BadSampleRate},
        SetupCase{"RateTooHigh", Setup(192001.0, 100.0, 500.0, 16250),
                  VectorSetupResult::BadSampleRate},
        SetupCase{"ToneBelowTenHertz", Setup(44100.0, 9.0, 500.0, 44100),
                  VectorSetupResult::BadFrequency},
        SetupCase{"ToneAboveTheBand", Setup(44100.0, 100.0, 19900.0, 16250),
                  VectorSetupResult::BadFrequency},
        SetupCase{"ToneNotANumber", Setup(44100.0, NaN, 500.0, 16250),
                  VectorSetupResult::BadFrequency},
        SetupCase{"TonesCloserThanABin", Setup(44100.0, 100.0, 102.0, 16250),
                  VectorSetupResult::TonesTooClose},
        SetupCase{"SameTones", Setup(44100.0, 500.0, 500.0, 16250),
                  VectorSetupResult::TonesTooClose},
        SetupCase{"BlockShorterThanAPeriod", Setup(44100.0, 20.0, 500.0, 2000),
                  VectorSetupResult::BadBlockLength},
        SetupCase{"NoFrames", Setup(44100.0, 100.0, 500.0, 0), VectorSetupResult::BadBlockLength},
        SetupCase{"SeriesResistanceZero", Setup(44100.0, 100.0, 500.0, 16250, 0.0),
                  VectorSetupResult::BadSeriesResistance},
        SetupCase{"SeriesResistanceNegative", Setup(44100.0, 100.0, 500.0, 16250, -5.0),
                  VectorSetupResult::BadSeriesResistance}),
    [](const ::testing::TestParamInfo<SetupCase>& param) { return param.param.name; });

TEST(VectorLoadStep, RefusesResistancesThatAreNone) {
    BenchSetup s;
    VectorBench bench(s);
    // Zero, negative, NaN and infinite resistances must all be refused; `<< ohms` names the value
    // that got through.
    for (const double ohms : {0.0, -100.0, NaN, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(bench.analysis.BeginLoad(ohms), LoadSetupResult::BadResistance) << ohms;
    }
    // Nothing was armed.
    EXPECT_FALSE(bench.Block(Part::Resistor(100.0), MODE_MEASURE_2).loadStep);
}

// `connected` is the part on the leads during the load step, `given` the resistance entered for
// it; the two differ only in what the load check can make of them.
struct LoadCase {
    std::string name;
    Part connected;
    double given;
    LoadCheck expected;
};

class VectorLoadCheck : public ::testing::TestWithParam<LoadCase> {};

// A load recording that reads as open or short is reported and left out: the entered R serial
// stays exact, and the part still reads right.
TEST_P(VectorLoadCheck, ReportsLoadsThatCannotCorrect) {
    const LoadCase& c = GetParam();
    BenchSetup s;
    s.faults = RealisticCard();
    // No resistance or capacitance across the sense input, so the analysis has nothing to learn
    // from a load, and a load that cannot be used leaves the part's reading untouched.
    s.faults.senseInputOhms = INFINITE_OHMS;
    s.faults.senseInputFarads = 0.0;
    VectorBench bench(s);
    ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
    bench.Calibrate(3, false);
    ASSERT_EQ(bench.analysis.BeginLoad(c.given), LoadSetupResult::Ok);
    // Only the last of three blocks is checked, since the earlier ones follow the change of leads
    // from the short step and may still be settling.
    VectorReading r = bench.Blocks(c.connected, MODE_MEASURE_2, 3).back();
    EXPECT_EQ(r.loadCheck, c.expected);
    bench.analysis.EndLoad();
    const Part part = Part::SeriesRC(20.0, 2e-6);
    r = bench.Blocks(part, MODE_MEASURE_2, 2).back();
    // The check outlives EndLoad, and the SeriesRC part still reads within 0.05 % at the first
    // tone, so a load that reads as open or short has changed nothing.
    EXPECT_EQ(r.loadCheck, c.expected);
    EXPECT_LE(bench.RelativeError(r, part, 0), 5e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, VectorLoadCheck,
    ::testing::Values(LoadCase{"Usable", Part::Resistor(220.0), 220.0, LoadCheck::Ok},
                      LoadCase{"NothingConnected", Part::Open(), 220.0, LoadCheck::ReadsAsOpen},
                      LoadCase{"LeadsLeftShorted", Part::Short(), 220.0, LoadCheck::ReadsAsShort},
                      LoadCase{"FarTooLarge", Part::Resistor(1e6), 1e6, LoadCheck::ReadsAsOpen}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return param.param.name; });

// One synthetic block, its amplitudes, offset, frame count and mode, and the validity and clipping
// flags the analysis must report for it.
struct BlockCase {
    std::string name;
    double driveAmplitude;  // each tone's peak, 16-bit units
    double senseAmplitude;
    double driveOffset;  // added to every drive sample
    int frames;          // analysed; the block holds 16 250
    std::int32_t mode;
    bool valid;
    bool driveClipped;
    bool senseClipped;
};

class VectorBlocks : public ::testing::TestWithParam<BlockCase> {};

// Levels are read from every block, whatever else the block allows.
TEST_P(VectorBlocks, ReadLevelsAndSayWhatTheyHold) {
    const BlockCase& c = GetParam();
    VectorAnalysis analysis;
    ASSERT_EQ(analysis.Configure(VectorSetup{}), VectorSetupResult::Ok);
    const int total = 16250;
    // Interleaved as drive, sense, drive, sense, so reverse 0 in both Process calls reads the
    // second channel as sense.
    std::vector<std::int16_t> block(2 * total);
    std::vector<double> scaled(2 * total);
    double drivePeak = 0.0, sensePeak = 0.0, driveSquares = 0.0;
    for (int n = 0; n < total; ++n) {
        const double t = n / 44100.0;
        const double shape = std::sin(2.0 * std::numbers::pi * 100.0 * t) +
                             std::sin(2.0 * std::numbers::pi * 500.0 * t);
        // Two unit sines can sum to nearly 2, so a drive amplitude of 16 000 peaks near 32 000 and
        // stays in range; with the offset of 1000 it passes 32 767 and is held there, which must
        // set the drive clipping flag.
        const double d = std::clamp(c.driveAmplitude * shape + c.driveOffset, -32768.0, 32767.0);
        const double s =
            std::clamp(c.senseAmplitude * std::sin(2.0 * std::numbers::pi * 100.0 * t + 1.0),
                       -32768.0, 32767.0);
        block[2 * static_cast<std::size_t>(n)] = static_cast<std::int16_t>(std::lround(d));
        block[2 * static_cast<std::size_t>(n) + 1] = static_cast<std::int16_t>(std::lround(s));
        // Expected levels come from the rounded samples of the analysed frames only, as the frames
        // beyond c.frames must not count.
        if (n < c.frames) {
            drivePeak = std::max(drivePeak, std::fabs(std::round(d)));
            sensePeak = std::max(sensePeak, std::fabs(std::round(s)));
            driveSquares += std::round(d) * std::round(d);
        }
        // Dividing by 32 768 while ProcessScaled gets 32 767 / 32 768 as full scale puts the
        // doubles at exactly the 16-bit values, so both readings must agree on levels and
        // clipping.
        scaled[2 * static_cast<std::size_t>(n)] = std::round(d) / 32768.0;
        scaled[2 * static_cast<std::size_t>(n) + 1] = std::round(s) / 32768.0;
    }
    const VectorReading readings[2] = {
        analysis.Process(block.data(), c.frames, c.mode, 0),
        analysis.ProcessScaled(scaled.data(), c.frames, c.mode, 0, 32767.0 / 32768.0)};
    for (const VectorReading& r : readings) {
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.mode, c.mode);
        // Levels are in units of full scale, 16-bit sample / 32 768; the tolerance of 1e-12 allows
        // only rounding, and the RMS is held to a relative 1e-6.
        EXPECT_NEAR(r.drive.peak, drivePeak / 32768.0, 1e-12);
        EXPECT_NEAR(r.sense.peak, sensePeak / 32768.0, 1e-12);
        const double rms = std::sqrt(driveSquares / c.frames) / 32768.0;
        EXPECT_NEAR(r.drive.rms, rms, 1e-6 * rms);
        EXPECT_EQ(r.drive.clipped, c.driveClipped);
        EXPECT_EQ(r.sense.clipped, c.senseClipped);
    }
}

// Levels are checked in every case, yet only a measure mode with a sounding drive and the full 16
// 250 frames reads valid; a silent sense still reads valid, and clipping alone does not make a
// block invalid.
INSTANTIATE_TEST_SUITE_P(
    Blocks, VectorBlocks,
    ::testing::Values(
        BlockCase{"Measured", 16000.0, 8000.0, 0.0, 16250, MODE_MEASURE_2, true, false, false},
        BlockCase{"LevelsOnlyMode", 16000.0, 8000.0, 0.0, 16250, MODE_NONE, false, false, false},
        BlockCase{"SilentDrive", 0.0, 8000.0, 0.0, 16250, MODE_MEASURE_2, false, false, false},
        BlockCase{"SilentSense", 16000.0, 0.0, 0.0, 16250, MODE_MEASURE_2, true, false, false},
        BlockCase{"DriveClipsHigh", 16000.0, 8000.0, 1000.0, 16250, MODE_MEASURE_2, true, true,
                  false},
        BlockCase{"SenseClipsLow", 16000.0, 40000.0, 0.0, 16250, MODE_MEASURE_2, true, false, true},
        BlockCase{"ShorterBlock", 16000.0, 8000.0, 0.0, 16000, MODE_MEASURE_2, false, false,
                  false}),
    [](const ::testing::TestParamInfo<BlockCase>& param) { return param.param.name; });

// A silent sense input in a measure mode is an open circuit: an infinite impedance, not a
// number the display could show as a part.
TEST(VectorBlocksEdge, SilentSenseReadsInfinite) {
    VectorAnalysis analysis;
    ASSERT_EQ(analysis.Configure(VectorSetup{}), VectorSetupResult::Ok);
    // A card with no faults and nothing across the leads leaves the sense input at exactly zero.
    AnalyticCard card(44100.0, 100.0, 500.0, 100.0, CardFaults{});
    const std::vector<std::int16_t> block = card.Block(Part::Open(), 16250);
    const VectorReading r = analysis.Process(block.data(), 16250, MODE_MEASURE_2, 0);
    ASSERT_TRUE(r.valid);
    // An open circuit reads as an infinite real part rather than as some very large finite
    // impedance.
    EXPECT_TRUE(std::isinf(r.tones[0].z.real()));
    EXPECT_EQ(r.sense.peak, 0.0);
}

// The swap of the inputs reads the same part from the other channel.
TEST(VectorBlocksEdge, ReverseReadsTheOtherChannel) {
    for (int reverse = 0; reverse < 2; ++reverse) {
        BenchSetup s;
        s.reverse = reverse;
        VectorBench bench(s);
        ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
        // Without any calibration steps, the card's default faults still let the second tone read
        // within 0.01 %.
        const VectorReading r = bench.Block(Part::SeriesRL(30.0, 0.05), MODE_MEASURE_2);
        EXPECT_LE(bench.RelativeError(r, Part::SeriesRL(30.0, 0.05), 1), 1e-4) << reverse;
        // Read with the other assignment, the same block is nonsense.
        const std::vector<std::int16_t> block =
            bench.card.Block(Part::SeriesRL(30.0, 0.05), 16250, reverse);
        const VectorReading wrong =
            bench.analysis.Process(block.data(), 16250, MODE_MEASURE_2, 1 - reverse);
        EXPECT_GT(bench.RelativeError(wrong, Part::SeriesRL(30.0, 0.05), 1), 0.5) << reverse;
    }
}

}  // namespace
