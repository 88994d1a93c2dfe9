/*
 * Checks the fit of DC plus known tones to a block of samples. Noise-free blocks that end part way
 * through a period, some starting late in the signal, must come back exact in the block, each
 * segment and each part, through interleaved doubles, 16-bit mono and stereo input. Bad setups
 * must be refused with the matching PhasorFitSetupResult and leave the fit unconfigured. Noisy
 * blocks check that PhasorVariance, SegmentPhasorVariance and NoiseVariance predict the scatter
 * seen over many trials, and that a step inside the block does not inflate the noise estimate.
 * Configure succeeds before MakeChannelFit sizes a ChannelFit and Fit fills it.
 */
#include "engine/phasor_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>
#include "tests/support/gaussian_noise.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using Phasor = std::complex<double>;

// Sample n of DC plus tones Re{A exp(j 2 pi f (n + start) / rate)}.
double ToneSample(double rate, const std::vector<double>& frequencies,
                  const std::vector<Phasor>& phasors, double dc, long long n) {
    // The cycle count is wrapped to [0, 1) before the angle is formed, so a large n keeps its
    // precision. At 44100 Hz, 100 Hz and n = 987654, the count is 2239.578, and only 0.578 is
    // used.
    double v = dc;
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        double cycles = frequencies[k] / rate * static_cast<double>(n);
        cycles -= std::floor(cycles);
        v += std::real(phasors[k] * std::polar(1.0, 2.0 * std::numbers::pi * cycles));
    }
    return v;
}

struct FitCase {
    std::string name;
    double rate;
    std::vector<double> frequencies;
    int frames;
    int segments;
    long long start;  // frame at which the block starts within the continuous signal
};

class PhasorFitExact : public ::testing::TestWithParam<FitCase> {};

// Noise-free tones of arbitrary phase, at block lengths that end part way through a period:
// the fit returns the phasors (turned to the block's start) and the DC, in the block, in every
// segment and in every part, to within the single-precision sums' 1e-7, from doubles and from
// 16-bit frames, one channel or two.
TEST_P(PhasorFitExact, RecoversTonesWhateverTheBlockEndsOn) {
    const FitCase& c = GetParam();
    PhasorFit fit;
    ASSERT_EQ(fit.Configure(c.rate, c.frequencies, c.frames, c.segments), PhasorFitSetupResult::Ok);
    std::vector<Phasor> phasors;
    for (std::size_t k = 0; k < c.frequencies.size(); ++k) {
        // Amplitudes 9000, 4500, 3000 and so on, and phases 0.7, 2.0, 3.3 rad and so on, so every
        // tone differs in both.
        phasors.push_back(
            std::polar(9000.0 / static_cast<double>(k + 1), 0.7 + 1.3 * static_cast<double>(k)));
    }
    const double dc = -123.25;
    // Three interleaved channels; the tones sit on the middle one.
    std::vector<double> frames(static_cast<std::size_t>(3 * c.frames), 5000.0);
    for (int n = 0; n < c.frames; ++n) {
        frames[static_cast<std::size_t>(3 * n + 1)] =
            ToneSample(c.rate, c.frequencies, phasors, dc, c.start + n);
    }
    ChannelFit out = fit.MakeChannelFit();
    fit.Fit(frames.data(), 1, 3, out);
    // 0.009 for the largest amplitude of 9000.
    const double tolerance = 1e-6 * 9000.0;
    EXPECT_NEAR(out.dc, dc, tolerance);
    for (std::size_t k = 0; k < c.frequencies.size(); ++k) {
        // The fit refers phases to the block's first frame, so the generating phasor is turned by
        // the start's fractional cycles.
        double cycles = c.frequencies[k] / c.rate * static_cast<double>(c.start);
        cycles -= std::floor(cycles);
        const Phasor expected = phasors[k] * std::polar(1.0, 2.0 * std::numbers::pi * cycles);
        EXPECT_LT(std::abs(out.phasors[k] - expected), tolerance) << "tone " << k;
        // Segment phasors are stored tone-fastest: segment s, tone k sits at s * Tones() + k. The
        // part cells follow the same layout over Segments() * Parts() cells.
        for (int s = 0; s < fit.Segments(); ++s) {
            EXPECT_LT(std::abs(out.segmentPhasors[s * fit.Tones() + k] - expected), tolerance)
                << "tone " << k << " segment " << s;
        }
        if (fit.Parts() > 1) {
            for (int cell = 0; cell < fit.Segments() * fit.Parts(); ++cell) {
                EXPECT_LT(std::abs(out.partPhasors[cell * fit.Tones() + k] - expected), tolerance)
                    << "tone " << k << " part " << cell;
            }
        }
    }

    // The same tones rounded to 16 bits: within what rounding noise allows.
    std::vector<std::int16_t> block(static_cast<std::size_t>(2 * c.frames), 0);
    for (int n = 0; n < c.frames; ++n) {
        block[static_cast<std::size_t>(2 * n)] = static_cast<std::int16_t>(
            std::lround(ToneSample(c.rate, c.frequencies, phasors, dc, c.start + n)));
    }
    fit.Fit(block.data(), 0, 2, out);
    // Both channels in one pass read as each alone.
    ChannelFit first = fit.MakeChannelFit();
    ChannelFit second = fit.MakeChannelFit();
    // FitStereo reads both channels in one pass; the silent second channel must give zero phasors,
    // minimum and maximum.
    fit.FitStereo(block.data(), first, second);
    for (std::size_t k = 0; k < c.frequencies.size(); ++k) {
        EXPECT_LT(std::abs(first.phasors[k] - out.phasors[k]), tolerance) << "tone " << k;
        EXPECT_EQ(second.phasors[k], Phasor(0.0, 0.0));
    }
    EXPECT_NEAR(first.sumSquares, out.sumSquares, 1e-6 * out.sumSquares);
    EXPECT_EQ(first.minimum, out.minimum);
    EXPECT_EQ(first.maximum, out.maximum);
    EXPECT_EQ(second.minimum, 0.0);
    EXPECT_EQ(second.maximum, 0.0);
    for (std::size_t k = 0; k < c.frequencies.size(); ++k) {
        double cycles = c.frequencies[k] / c.rate * static_cast<double>(c.start);
        cycles -= std::floor(cycles);
        const Phasor expected = phasors[k] * std::polar(1.0, 2.0 * std::numbers::pi * cycles);
        // Rounding is noise of variance 1/12; allow six standard deviations.
        EXPECT_LT(std::abs(out.phasors[k] - expected),
                  6.0 * std::sqrt(fit.PhasorVariance(static_cast<int>(k)) / 12.0))
            << "tone " << k;
    }
}

// Block lengths fall off whole periods: 16250 frames at 44100 Hz hold 36.85 periods of 100 Hz. In
// TonesOneBinApart, 14701 frames give bins of 44100 / 14701 = 2.9998 Hz, just under the 3 Hz
// spacing. NearTopOfBand puts 86400 Hz at 0.45 of 192000.
INSTANTIATE_TEST_SUITE_P(
    Blocks, PhasorFitExact,
    ::testing::Values(
        FitCase{"TwoTones44k", 44100.0, {100.0, 500.0}, 16250, 8, 0},
        FitCase{"TwoTones44kLaterStart", 44100.0, {100.0, 500.0}, 16250, 8, 987654},
        FitCase{"OneTone8kShort", 8000.0, {10.0}, 830, 1, 17},
        FitCase{"LowTonesFewPeriods", 48000.0, {10.0, 23.0}, 7300, 1, 3},
        FitCase{"NearTopOfBand", 192000.0, {86000.0, 86400.0}, 2000, 2, 5},
        FitCase{"FiveTones96k", 96000.0, {20.0, 200.0, 2000.0, 20000.0, 43000.0}, 24011, 4, 1},
        FitCase{"TonesOneBinApart", 44100.0, {1000.0, 1003.0}, 14701, 1, 0},
        FitCase{"SegmentsOfOddLength", 44100.0, {440.0, 1760.0}, 9999, 7, 31}),
    [](const ::testing::TestParamInfo<FitCase>& param) { return param.param.name; });

struct RefusalCase {
    std::string name;
    double rate;
    std::vector<double> frequencies;
    int frames;
    int segments;
    PhasorFitSetupResult expected;
};

class PhasorFitRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PhasorFitRefusal, SaysWhyAndStaysUnconfigured) {
    const RefusalCase& c = GetParam();
    PhasorFit fit;
    EXPECT_EQ(fit.Configure(c.rate, c.frequencies, c.frames, c.segments), c.expected);
    EXPECT_FALSE(fit.Configured());
}

// Rows sit just past what the exact cases accept. Rates of 7999 and 192001 are refused, while 8000
// and 192000 pass elsewhere. A 9.9 Hz tone is refused against 10 Hz, and 19846 Hz lies just over
// 0.45 x 44100 = 19845. 440 frames fall short of the 441 in one 100 Hz period. Six frames cannot
// hold the seven unknowns of DC plus two per tone. 14700 frames give 3 Hz bins, wider than the 2
// Hz spacing. 40 segments leave about 406 frames each.
INSTANTIATE_TEST_SUITE_P(
    Setups, PhasorFitRefusal,
    ::testing::Values(
        RefusalCase{"RateTooLow", 7999.0, {100.0}, 8000, 1, PhasorFitSetupResult::BadSampleRate},
        RefusalCase{"RateTooHigh", 192001.0, {100.0}, 8000, 1, PhasorFitSetupResult::BadSampleRate},
        RefusalCase{
            "RateNotANumber", std::nan(""), {100.0}, 8000, 1, PhasorFitSetupResult::BadSampleRate},
        RefusalCase{"NoTones", 44100.0, {}, 8000, 1, PhasorFitSetupResult::NoTones},
        RefusalCase{"ToneTooLow", 44100.0, {9.9}, 44100, 1, PhasorFitSetupResult::BadFrequency},
        RefusalCase{
            "ToneAboveBand", 44100.0, {19846.0}, 8000, 1, PhasorFitSetupResult::BadFrequency},
        RefusalCase{
            "LessThanAPeriod", 44100.0, {100.0, 500.0}, 440, 1, PhasorFitSetupResult::BadFrames},
        RefusalCase{"FewerFramesThanUnknowns",
                    8000.0,
                    {3000.0, 3300.0, 3500.0},
                    6,
                    1,
                    PhasorFitSetupResult::BadFrames},
        RefusalCase{"TonesWithinABin",
                    44100.0,
                    {1000.0, 1002.0},
                    14700,
                    1,
                    PhasorFitSetupResult::TonesTooClose},
        RefusalCase{"SameToneTwice",
                    44100.0,
                    {1000.0, 1000.0},
                    14700,
                    1,
                    PhasorFitSetupResult::TonesTooClose},
        RefusalCase{"SegmentsShorterThanSpacing",
                    44100.0,
                    {100.0, 500.0},
                    16250,
                    40,
                    PhasorFitSetupResult::SegmentsTooShort},
        RefusalCase{"NoSegments",
                    44100.0,
                    {100.0, 500.0},
                    16250,
                    0,
                    PhasorFitSetupResult::SegmentsTooShort}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

// White noise on the tones: the scatter of the fitted phasors over many blocks is what the
// parts' spread estimates, and what PhasorVariance predicts for the block and a segment.
TEST(PhasorFitNoise, PredictedScatterMatchesObserved) {
    // 300 blocks of 6000 frames with white noise of sigma 0.01; each ratio below must come within
    // 20 % of one.
    const double rate = 48000.0;
    const std::vector<double> frequencies = {97.0, 1234.5};
    const int frames = 6000;
    PhasorFit fit;
    ASSERT_EQ(fit.Configure(rate, frequencies, frames, 4), PhasorFitSetupResult::Ok);
    ASSERT_GT(fit.Parts(), 1);
    const std::vector<Phasor> phasors = {std::polar(0.5, 0.3), std::polar(0.1, -2.0)};
    const double sigma = 0.01;
    qx_test::GaussianNoise noise(42);
    ChannelFit out = fit.MakeChannelFit();
    std::vector<double> samples(frames);
    const int trials = 300;
    double blockError[2] = {0.0, 0.0}, blockEstimated[2] = {0.0, 0.0};
    double segmentError = 0.0;
    for (int trial = 0; trial < trials; ++trial) {
        for (int n = 0; n < frames; ++n) {
            samples[static_cast<std::size_t>(n)] =
                ToneSample(rate, frequencies, phasors, 0.2, n) + sigma * noise.Next();
        }
        fit.Fit(samples.data(), 0, 1, out);
        for (int k = 0; k < 2; ++k) {
            blockError[k] += std::norm(out.phasors[k] - phasors[k]);
            // NoiseVariance measured on this block times PhasorVariance is the predicted squared
            // error, summed over trials to compare with the observed sum.
            blockEstimated[k] += fit.NoiseVariance(out, k) * fit.PhasorVariance(k);
        }
        // Index 2 * 2 + 1 is segment 2, tone 1, since there are two tones.
        segmentError += std::norm(out.segmentPhasors[2 * 2 + 1] - phasors[1]);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(blockError[k] / blockEstimated[k], 1.0, 0.2) << "tone " << k;
        // The same observed error, this time against the true sigma squared.
        EXPECT_NEAR(blockError[k] / (trials * sigma * sigma * fit.PhasorVariance(k)), 1.0, 0.2)
            << "tone " << k;
    }
    EXPECT_NEAR(segmentError / (trials * sigma * sigma * fit.SegmentPhasorVariance(2, 1)), 1.0,
                0.2);
}

// A step in a tone's amplitude within the block moves the segments apart, but the noise the
// fit measures stays the noise's.
TEST(PhasorFitNoise, NoiseIgnoresAStepWithinTheBlock) {
    const double rate = 44100.0;
    const std::vector<double> frequencies = {100.0, 500.0};
    const int frames = 16250;
    PhasorFit fit;
    ASSERT_EQ(fit.Configure(rate, frequencies, frames, 8), PhasorFitSetupResult::Ok);
    const std::vector<Phasor> before = {std::polar(0.4, 0.3), std::polar(0.3, 1.0)};
    const std::vector<Phasor> after = {std::polar(0.2, 0.9), std::polar(0.3, 1.0)};
    const double sigma = 1e-4;
    qx_test::GaussianNoise noise(3);
    std::vector<double> samples(frames);
    for (int n = 0; n < frames; ++n) {
        // Tone 0 changes amplitude and phase at frame 7000 of 16250, while tone 1 stays as it was.
        samples[static_cast<std::size_t>(n)] =
            ToneSample(rate, frequencies, n < 7000 ? before : after, 0.0, n) + sigma * noise.Next();
    }
    ChannelFit out = fit.MakeChannelFit();
    fit.Fit(samples.data(), 0, 1, out);
    // The noise estimate must stay within a factor of three of sigma squared despite the step.
    EXPECT_LT(fit.NoiseVariance(out, 0), 3.0 * sigma * sigma);
    EXPECT_GT(fit.NoiseVariance(out, 0), sigma * sigma / 3.0);
    // Index 0 is segment 0 and index 7 * 2 is segment 7, both tone 0. They see amplitudes of 0.4
    // and 0.2 at different phases, so they must differ by more than 0.1.
    EXPECT_GT(std::abs(out.segmentPhasors[0] - out.segmentPhasors[7 * 2]), 0.1);
}

}  // namespace
