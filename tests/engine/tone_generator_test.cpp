// The two-tone generator: increments, first frames, truncation, block sizes and continuity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "engine/tone_generator.h"
#include "tests/engine/engine_test_support.h"

namespace {

using qx_test::Block;
using qx_test::BLOCK_VALUES;
using qx_test::EngineTest;
using qx_test::FRAMES;
using qx_test::PI;
using qx_test::SAMPLE_RATE;

// Blocks are prefilled with this value so that values the generator leaves unwritten can be found
// afterwards.
constexpr std::int16_t SENTINEL = 0x5a5a;

// The helpers are static because they work only on the measurementState and generatorState that
// EngineTest shares.
class ToneGenerator : public EngineTest {
  protected:
    static void Prepare(double f1, double f2) {
        measurementState.firstFrequency = f1;
        measurementState.secondFrequency = f2;
        // PrepareGenerator takes the frequencies from measurementState and resets both phases to
        // zero, as the first test checks.
        PrepareGenerator(SAMPLE_RATE);
    }
    static Block Fill() {
        Block block(BLOCK_VALUES, SENTINEL);
        FillOutputBlock(block.data());
        return block;
    }
};

TEST_F(ToneGenerator, IncrementsAndFirstFrame) {
    struct Case {
        double f1, f2;
        double increment1, increment2;
        std::int16_t firstFrame;
    };
    const Case cases[] = {
        {100.0, 500.0, 0.014247585730565955, 0.07123792865282977, 1366},
        {20.0, 50.0, 2.0 * PI * 20.0 / SAMPLE_RATE, 2.0 * PI * 50.0 / SAMPLE_RATE, 159},
    };
    for (const Case& c : cases) {
        // Both phases are set to nonzero values first so that the zero expected after Prepare
        // shows it resets them.
        generatorState.phase1 = generatorState.phase2 = 1.0;
        Prepare(c.f1, c.f2);
        EXPECT_DOUBLE_EQ(generatorState.phaseIncrement1, c.increment1) << c.f1;
        EXPECT_DOUBLE_EQ(generatorState.phaseIncrement2, c.increment2) << c.f2;
        EXPECT_EQ(generatorState.phase1, 0.0);
        EXPECT_EQ(generatorState.phase2, 0.0);
        const Block block = Fill();
        EXPECT_EQ(block[0], c.firstFrame) << c.f1 << "/" << c.f2;
        EXPECT_EQ(block[1], c.firstFrame) << c.f1 << "/" << c.f2;
    }
}

TEST_F(ToneGenerator, NegativeValuesAreTruncatedTowardZero) {
    Prepare(100.0, 500.0);
    // Phases one increment below zero: the frame is (sin -inc1 + sin -inc2) x 16000 = -1366.797.
    generatorState.phase1 = -2.0 * generatorState.phaseIncrement1;
    generatorState.phase2 = -2.0 * generatorState.phaseIncrement2;
    const Block block = Fill();
    EXPECT_EQ(block[0], -1366);
    EXPECT_EQ(block[1], -1366);
}

TEST_F(ToneGenerator, BothChannelsEqualAndWithinAmplitude) {
    Prepare(100.0, 500.0);
    for (int b = 0; b < 3; ++b) {
        const Block block = Fill();
        for (int n = 0; n < FRAMES; ++n) {
            ASSERT_EQ(block[2 * n], block[2 * n + 1]) << "frame " << n;
            // Each tone contributes at most 16000, so their sum stays within 32000.
            ASSERT_LE(std::abs(block[2 * n]), 32000) << "frame " << n;
        }
    }
}

TEST_F(ToneGenerator, EqualFrequenciesGiveOneSineOfDoubleAmplitude) {
    Prepare(441.0, 441.0);  // 100 frames per period: frame 25 is the crest, 75 the trough
    const Block block = Fill();
    // Index 24 holds frame 25 because the phase advances first: 25 x 2 pi / 100 = pi / 2, where
    // both sines are 1.
    EXPECT_EQ(block[2 * 24], 32000);
    EXPECT_EQ(block[2 * 74], -32000);
    EXPECT_EQ(*std::max_element(block.begin(), block.end()), 32000);
    EXPECT_EQ(*std::min_element(block.begin(), block.end()), -32000);
}

// A phase of exactly 2 pi stays; one just above it is brought back once.
TEST_F(ToneGenerator, PhaseWrapsOnlyAboveFullTurn) {
    const double fullTurn = PI + PI;
    struct Case {
        const char* name;
        double phase;
        double expected;
    };
    const Case cases[] = {
        {"full turn stays", fullTurn, fullTurn},
        {"above full turn wraps", std::nextafter(fullTurn, 7.0),
         std::nextafter(fullTurn, 7.0) - fullTurn},
        {"below full turn stays", std::nextafter(fullTurn, 6.0), std::nextafter(fullTurn, 6.0)},
    };
    // Two values make one stereo frame, so the wrap rule is applied exactly once.
    measurementState.blockSampleCount.store(2);
    for (const Case& c : cases) {
        // The phases start at the case's value and nothing else is added, so only the wrap can
        // change them in that single frame.
        generatorState = GeneratorState{0.0, c.phase, 0.0, c.phase};
        Fill();
        EXPECT_EQ(generatorState.phase1, c.expected) << c.name;
        EXPECT_EQ(generatorState.phase2, c.expected) << c.name;
    }
}

TEST_F(ToneGenerator, WritesExactlyHalfTheSampleCountInFrames) {
    struct Case {
        std::int32_t sampleCount;
        int valuesWritten;
    };
    // The count is in int16 values, and an odd count drops its last value: 3 writes one frame of 2
    // values, and 1 writes nothing.
    const Case cases[] = {{0, 0},
                          {1, 0},
                          {2, 2},
                          {3, 2},
                          {BLOCK_VALUES - 1, BLOCK_VALUES - 2},
                          {BLOCK_VALUES, BLOCK_VALUES}};
    for (const Case& c : cases) {
        Prepare(100.0, 500.0);
        generatorState.phase1 = 1.25;
        generatorState.phase2 = 2.5;
        measurementState.blockSampleCount.store(c.sampleCount);
        const Block block = Fill();
        const auto written = std::find(block.begin(), block.end(), SENTINEL) - block.begin();
        EXPECT_EQ(written, c.valuesWritten) << "blockSampleCount " << c.sampleCount;
        EXPECT_TRUE(std::all_of(block.begin() + written, block.end(),
                                [](std::int16_t v) { return v == SENTINEL; }))
            << "blockSampleCount " << c.sampleCount;
        // When no frame is written, the phases must stay where they were set.
        if (c.valuesWritten == 0) {
            EXPECT_EQ(generatorState.phase1, 1.25) << "blockSampleCount " << c.sampleCount;
            EXPECT_EQ(generatorState.phase2, 2.5) << "blockSampleCount " << c.sampleCount;
        }
    }
}

// Blocks of any length join without a break: the same frames as one long block.
TEST_F(ToneGenerator, PhasesCarryAcrossCalls) {
    Prepare(100.5, 997.0);
    measurementState.blockSampleCount.store(2 * BLOCK_VALUES);
    Block whole(2 * BLOCK_VALUES, SENTINEL);
    FillOutputBlock(whole.data());
    const GeneratorState afterWhole = generatorState;

    Prepare(100.5, 997.0);
    Block pieces;
    // These even pieces add up to 2 x BLOCK_VALUES, matching the whole block, so any break in
    // phase between calls would show as different frames.
    for (const std::int32_t count : {2, 7998, BLOCK_VALUES, BLOCK_VALUES - 8000}) {
        measurementState.blockSampleCount.store(count);
        Block piece(static_cast<std::size_t>(count), SENTINEL);
        FillOutputBlock(piece.data());
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(generatorState.phase1, afterWhole.phase1);
    EXPECT_EQ(generatorState.phase2, afterWhole.phase2);
}

// Every sample is (sin phase1 + sin phase2) x 16000 with the library's sine, truncated toward
// zero, frame after frame over many blocks: at usual and unusual frequencies, including those
// whose values land on whole numbers (equal quarter-rate tones reach exactly +-32000 and 0).
TEST_F(ToneGenerator, SamplesAreThoseOfTheLibrarySine) {
    struct Case {
        double f1, f2;
        int rate;
    };
    const Case cases[] = {
        {100.0, 500.0, SAMPLE_RATE}, {20.0, 50.0, SAMPLE_RATE},     {1000.0, 999.5, SAMPLE_RATE},
        {100.5, 100.5, SAMPLE_RATE}, {0.0, 441.0, SAMPLE_RATE},     {11025.0, 11025.0, SAMPLE_RATE},
        {22050.0, 7.0, SAMPLE_RATE}, {30000.0, 100.0, SAMPLE_RATE}, {-100.0, 500.0, SAMPLE_RATE},
        {100.0, 500.0, 48000},       {1e9, 3.0, SAMPLE_RATE},
    };
    const double fullTurn = PI + PI;
    for (const Case& c : cases) {
        measurementState.firstFrequency = c.f1;
        measurementState.secondFrequency = c.f2;
        PrepareGenerator(static_cast<std::uint32_t>(c.rate));
        // The increment is computed in the same order of operations as the generator. The phases
        // here must equal the generator's exactly, not just approximately, in the check after the
        // blocks.
        const double increment1 = PI * c.f1 * 2.0 / c.rate;
        const double increment2 = PI * c.f2 * 2.0 / c.rate;
        double phase1 = 0.0;
        double phase2 = 0.0;
        int mismatches = 0;
        // Only the first mismatch in a case is reported, and the remaining blocks of that case are
        // skipped.
        for (int b = 0; b < 30 && mismatches == 0; ++b) {
            const Block block = Fill();
            for (int n = 0; n < FRAMES; ++n) {
                phase1 += increment1;
                phase2 += increment2;
                // At most one full turn is taken off per frame, so phases pushed by huge
                // increments such as 1e9 Hz keep growing past 2 pi.
                phase1 = phase1 > fullTurn ? phase1 - fullTurn : phase1;
                phase2 = phase2 > fullTurn ? phase2 - fullTurn : phase2;
                const auto expected =
                    static_cast<std::int16_t>((std::sin(phase1) + std::sin(phase2)) * 16000.0);
                if (block[2 * n] != expected && mismatches++ == 0) {
                    ADD_FAILURE() << c.f1 << "/" << c.f2 << " Hz at " << c.rate << " Hz, block "
                                  << b << ", frame " << n << ": " << block[2 * n] << " instead of "
                                  << expected;
                }
            }
        }
        EXPECT_EQ(generatorState.phase1, phase1) << c.f1;
        EXPECT_EQ(generatorState.phase2, phase2) << c.f2;
    }
}

// A frequency or rate that is not finite has no defined sample: the generator writes silence.
TEST_F(ToneGenerator, NotFiniteValuesGiveSilence) {
    struct Case {
        const char* name;
        double f1, f2;
        std::uint32_t rate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"first frequency not a number", nan, 500.0, SAMPLE_RATE},
        {"second frequency infinite", 100.0, inf, SAMPLE_RATE},
        {"sample rate 0", 100.0, 500.0, 0},
    };
    for (const Case& c : cases) {
        // The phases are reset to zero first, so a non-finite value can only reach the samples
        // through the frequencies or the rate set next.
        Prepare(0.0, 0.0);
        measurementState.firstFrequency = c.f1;
        measurementState.secondFrequency = c.f2;
        // With rate 0 the increment becomes infinite or NaN, so no sine value is defined.
        PrepareGenerator(c.rate);
        const Block block = Fill();
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::int16_t v) { return v == 0; }))
            << c.name;
    }
}

// A fractional frequency is played as entered: 100.5 Hz completes 100.5 turns in one second.
TEST_F(ToneGenerator, FractionalFrequencyIsNotRounded) {
    Prepare(100.5, 200.0);
    measurementState.blockSampleCount.store(2 * SAMPLE_RATE);
    // 2 x SAMPLE_RATE values are SAMPLE_RATE stereo frames, which is one second.
    Block second(2 * SAMPLE_RATE);
    FillOutputBlock(second.data());
    // 100.5 turns leave half a turn, which is pi, since each whole turn is wrapped away.
    EXPECT_NEAR(generatorState.phase1, PI, 1e-9);
    // 200 whole turns leave a phase at either 0 or 2 pi, depending on the last wrap, so it is
    // compared modulo 2 pi.
    EXPECT_NEAR(std::remainder(generatorState.phase2, 2.0 * PI), 0.0, 1e-9);
}

}  // namespace
