// The drive level after the generator: untouched at 0 dB, scaled and rounded below it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/input_levels.h"
#include "engine/output_level.h"
#include "tests/engine/engine_test_support.h"

namespace {

using qx_test::Block;
using qx_test::BLOCK_VALUES;
using qx_test::EngineTest;
using qx_test::FRAMES;
using qx_test::SAMPLE_RATE;

class OutputLevelTest : public EngineTest {
  protected:
    // A freshly prepared generator with tones at 100 and 500 Hz fills one full block of
    // BLOCK_VALUES samples.
    static Block GeneratorBlock() {
        measurementState.firstFrequency = 100.0;
        measurementState.secondFrequency = 500.0;
        PrepareGenerator(SAMPLE_RATE);
        Block block(BLOCK_VALUES);
        FillOutputBlock(block.data());
        return block;
    }
};

TEST_F(OutputLevelTest, ZeroDecibelsLeavesEveryBitAsTheGeneratorFormedIt) {
    Block block = GeneratorBlock();
    // The two extreme 16-bit values are planted so that a 0 dB pass which rescaled even slightly
    // would change them.
    block[0] = std::numeric_limits<std::int16_t>::min();
    block[1] = std::numeric_limits<std::int16_t>::max();
    const Block formed = block;
    OutputLevel level;
    level.Apply(block.data(), block.size());
    EXPECT_EQ(block, formed) << "a level never set";
    // Going to -20 dB and back must restore the exact pass-through, not a scale merely close to
    // one.
    ASSERT_TRUE(level.SetDb(-20.0));
    ASSERT_TRUE(level.SetDb(0.0));
    level.Apply(block.data(), block.size());
    EXPECT_EQ(block, formed) << "back at 0 dB";
}

// The generator's two tones at a lower level keep their shape: both channels drop by the level
// in RMS and in peak, to within the rounding of the scaled values.
TEST_F(OutputLevelTest, LowersTheGeneratorSignalByTheLevel) {
    const Block formed = GeneratorBlock();
    const StereoLevels before = MeasureStereoLevels(formed.data(), FRAMES);
    for (const double db : {-0.5, -6.0, -20.0, -40.0}) {
        Block block = formed;
        OutputLevel level;
        ASSERT_TRUE(level.SetDb(db));
        EXPECT_EQ(level.Db(), db);
        level.Apply(block.data(), block.size());
        const StereoLevels after = MeasureStereoLevels(block.data(), FRAMES);
        // Rounding adds at most half a unit to a signal of 16000 x 10^(db/20) RMS.
        const double tolerance = 20.0 * std::log10(1.0 + 0.5 / (16000.0 * OutputLevelScale(db)));
        EXPECT_NEAR(after.left.rmsDbfs - before.left.rmsDbfs, db, tolerance) << db << " dB";
        EXPECT_NEAR(after.right.rmsDbfs - before.right.rmsDbfs, db, tolerance) << db << " dB";
        EXPECT_NEAR(after.left.peakDbfs - before.left.peakDbfs, db, tolerance) << db << " dB";
    }
}

// Products round half away from zero: 3 x 0.5 = 1.5 gives 2 and -1.5 gives -2, 0.25 gives 0 on
// both sides, 32767 x 0.1 = 3276.7 gives 3277, and -32768 x 0.999 = -32735.232 gives -32735.
TEST(ScaleSamplesTest, RoundsToTheNearestValueSymmetrically) {
    struct Case {
        double scale;
        std::int16_t in, out;
    };
    const Case cases[] = {
        {0.1, 16000, 1600},
        {0.1, -16000, -1600},
        {0.1, 32767, 3277},
        {0.1, -32768, -3277},
        {0.5, 3, 2},
        {0.5, -3, -2},
        {0.5, 1, 1},
        {0.5, -1, -1},
        {0.25, 1, 0},
        {0.25, -1, 0},
        {0.999, -32768, -32735},
    };
    for (const Case& c : cases) {
        std::int16_t v = c.in;
        ScaleSamples(&v, 1, c.scale);
        EXPECT_EQ(v, c.out) << c.in << " x " << c.scale;
    }
}

// Each level starts at -3 dB. A refused value, outside 0 to -40 dB or not finite, makes SetDb
// return false and leaves -3 in place; IsOutputLevel must agree case by case.
TEST(OutputLevelRangeTest, TakesZeroToMinusFortyDecibelsAndKeepsTheLevelOtherwise) {
    struct Case {
        double db;
        bool taken;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, true},     {-40.0, true}, {-12.5, true}, {0.01, false},
        {-40.01, false}, {inf, false},  {-inf, false}, {std::nan(""), false},
    };
    for (const Case& c : cases) {
        OutputLevel level;
        ASSERT_TRUE(level.SetDb(-3.0));
        EXPECT_EQ(level.SetDb(c.db), c.taken) << c.db;
        EXPECT_EQ(IsOutputLevel(c.db), c.taken) << c.db;
        EXPECT_EQ(level.Db(), c.taken ? c.db : -3.0) << c.db;
    }
    // 0 dB maps to a scale of exactly 1.0, and -20 dB to 10^(-20/20) = 0.1.
    EXPECT_EQ(OutputLevelScale(0.0), 1.0);
    EXPECT_DOUBLE_EQ(OutputLevelScale(-20.0), 0.1);
}

}  // namespace
