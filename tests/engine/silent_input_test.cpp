// Digital silence: the resonators ring down without ever reaching subnormal numbers, and the
// signal that follows a long silence reads exactly as the frame-by-frame calculation gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/engine_test_support.h"

namespace {

using qx_test::Block;
using qx_test::BLOCK_VALUES;
using qx_test::EngineTest;
using qx_test::FRAMES;
using qx_test::RlDeviceBlock;

const MeasurementState& state = measurementState;

class SilentInput : public EngineTest {};

Block Silence() {
    return Block(BLOCK_VALUES, 0);
}

// The smallest signal there is: +-1 on both channels, a few frames in a thousand.
Block LastBitBlock(int index) {
    Block block = Silence();
    for (int n = 13 * index % 97; n < FRAMES; n += 397) {
        const std::int16_t v = n % 2 == 0 ? 1 : -1;
        block[static_cast<std::size_t>(2 * n)] = v;
        block[static_cast<std::size_t>(2 * n + 1)] = static_cast<std::int16_t>(-v);
    }
    return block;
}

// Silence up to one frame in the middle of the block, and silence after it.
Block ImpulseBlock(int) {
    Block block = Silence();
    block[2 * 8000] = 3;
    block[2 * 8000 + 1] = -2;
    return block;
}

template <typename Visit>
void ForEachHistory(const CSignalMath& m, Visit visit) {
    for (int age = 0; age < 3; ++age) {
        for (int tone = 0; tone < 2; ++tone) {
            visit(m.driveHistory[age][tone]);
            visit(m.senseHistory[age][tone]);
        }
    }
}

// Some 600 blocks after the tones stop, the histories of a silent input would sink into
// subnormal numbers and stay there; each such block took some 60 times longer to analyse.
TEST_F(SilentInput, RingDownNeverReachesSubnormalNumbers) {
    Start(MODE_MEASURE_2);
    Block block = RlDeviceBlock(0);
    ProcessInputBlock(block.data());
    Block silence = Silence();
    for (int i = 1; i <= 700; ++i) {
        ProcessInputBlock(silence.data());
        ForEachHistory(signalMath, [i](double v) {
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "after " << i << " silent blocks";
        });
        if (HasFatalFailure()) {
            return;
        }
    }
    ForEachHistory(signalMath, [](double v) { EXPECT_EQ(v, 0.0); });
    EXPECT_EQ(display.resistance, 0.0);
    EXPECT_EQ(display.errValue, ERR_OVERFLOW);
}

// The levels and histories of every block with signal on both channels are those of the
// calculation frame by frame, which never clears a history, bit for bit: before, around and
// long after the point where a silence is cleared.
TEST_F(SilentInput, SignalAfterSilenceReadsAsTheFrameByFrameCalculation) {
    struct Case {
        const char* name;
        int silentBlocks;
        std::function<Block(int)> signal;
        bool cleared;  // the silence was long enough to clear every history
    };
    const Case cases[] = {
        {"tones after 150 silent blocks", 150, RlDeviceBlock, false},
        {"tones after 200 silent blocks", 200, RlDeviceBlock, false},
        {"tones after 210 silent blocks", 210, RlDeviceBlock, true},
        {"tones after 240 silent blocks", 240, RlDeviceBlock, true},
        {"last bit after 240 silent blocks", 240, LastBitBlock, true},
        {"one frame mid-block after 240 silent blocks", 240, ImpulseBlock, true},
    };
    const double gain1 = 1.37, gain2 = 0.81, leak1 = 0.0031, leak2 = -0.007;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Start(MODE_MEASURE_2);
        SetMode(MODE_NONE);  // levels only: no rule changes the state
        measurementState.gain1 = gain1;
        measurementState.gain2 = gain2;
        measurementState.leak1 = leak1;
        measurementState.leak2 = leak2;
        CSignalMath reference = signalMath;

        // Levels frame by frame, as LevelsAreTheFrameByFrameMeans forms them.
        const auto referenceLevels = [&](const Block& block, double(&levels)[6]) {
            double sums[6] = {};
            for (int n = 0; n < FRAMES; ++n) {
                const double drive = block[static_cast<std::size_t>(2 * n)];
                const double sense = block[static_cast<std::size_t>(2 * n + 1)];
                const double d1 = reference.StepDrive1(drive);
                const double s1 = reference.StepSense1(sense);
                const double d2 = reference.StepDrive2(drive);
                const double s2 = reference.StepSense2(sense);
                const double c1 = gain1 * s1 - (d1 - gain1 * s1) * leak1;
                const double c2 = gain2 * s2 - (d2 - gain2 * s2) * leak2;
                const double values[6] = {d1, d1 - c1, c1, d2, d2 - c2, c2};
                for (int i = 0; i < 6; ++i) {
                    sums[i] += std::fabs(values[i]);
                }
            }
            for (int i = 0; i < 6; ++i) {
                levels[i] = sums[i] / FRAMES;
            }
        };
        const auto analyseAndCompare = [&](Block block, const std::string& what) {
            double expected[6];
            referenceLevels(block, expected);
            ProcessInputBlock(block.data());
            const double levels[6] = {state.driveLevel1, state.dutLevel1, state.senseLevel1,
                                      state.driveLevel2, state.dutLevel2, state.senseLevel2};
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(levels[i], expected[i]) << what << ", level " << i;
            }
            for (int age = 0; age < 3; ++age) {
                for (int tone = 0; tone < 2; ++tone) {
                    EXPECT_EQ(signalMath.driveHistory[age][tone], reference.driveHistory[age][tone])
                        << what;
                    EXPECT_EQ(signalMath.senseHistory[age][tone], reference.senseHistory[age][tone])
                        << what;
                }
            }
        };

        analyseAndCompare(RlDeviceBlock(0), "the tones before the silence");
        Block silence = Silence();
        double ignored[6];
        for (int i = 0; i < c.silentBlocks; ++i) {
            referenceLevels(silence, ignored);
            Block copy = silence;
            ProcessInputBlock(copy.data());
        }
        bool allZero = true;
        ForEachHistory(signalMath, [&allZero](double v) { allZero = allZero && v == 0.0; });
        EXPECT_EQ(allZero, c.cleared);
        for (int i = 0; i < 3; ++i) {
            analyseAndCompare(c.signal(c.silentBlocks + 1 + i),
                              "block " + std::to_string(i + 1) + " after the silence");
        }
    }
}

}  // namespace
