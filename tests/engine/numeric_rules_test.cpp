// The shared numeric rules: Err conversion, the +-L limit and the three-decimal truncation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/block_analysis.h"
#include "engine/signal_math.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct ErrCase {
    const char* name;
    double w;
    double err;
};

// The cases trace the rule. 0.0123456 x 10000 = 123.456, cut to hundredths, gives 123.45.
// -0.0000015 x 10000 = -0.015 cuts to -0.01, not -0.02. 10.0 still gives 100000, while anything
// above ten, infinite or NaN gives 999999.
TEST(ErrFromFigure, CountsTenThousandthsTruncatedTowardZero) {
    const ErrCase cases[] = {
        {"two decimals kept, rest cut", 0.0123456, 123.45},
        {"negative cut toward zero, not down", -0.0000015, -0.01},
        {"below one hundredth shows zero", 0.0000000099, 0.0},
        {"small negative shows zero", -0.0000000099, 0.0},
        {"balanced", 0.0, 0.0},
        {"lowest figure a short calibration forms", -2.0, -20000.0},
        {"ten exactly is still converted", 10.0, 100000.0},
        {"just above ten is out of range", std::nextafter(10.0, 11.0), 999999.0},
        {"far above ten", 1e300, 999999.0},
        {"infinite", INF, 999999.0},
        {"not a number is out of range, not balanced", NaN, 999999.0},
    };
    for (const ErrCase& c : cases) {
        EXPECT_DOUBLE_EQ(ErrFromFigure(c.w), c.err) << c.name;
    }
    // Pins the overflow value that the cases above use as a literal.
    EXPECT_EQ(ERR_OVERFLOW, 999999.0);
}

struct LimitCase {
    const char* name;
    double x;
    double limit;
    double expected;
};

// LimitTo keeps x inside [-limit, limit]. NaN fails every comparison and must land on -limit, as
// the last two rows show for two different limits.
TEST(LimitTo, ClampsAndSendsNotANumberToTheLowerLimit) {
    const LimitCase cases[] = {
        {"inside", 0.004, 0.01, 0.004},
        {"upper limit itself", 0.01, 0.01, 0.01},
        {"lower limit itself", -0.01, 0.01, -0.01},
        {"above", 0.0100001, 0.01, 0.01},
        {"below", -0.5, 0.01, -0.01},
        {"gain product 12", 12.0, 10.0, 10.0},
        {"gain product -12", -12.0, 10.0, -10.0},
        {"plus infinity", INF, 10.0, 10.0},
        {"minus infinity", -INF, 10.0, -10.0},
        {"not a number", NaN, 10.0, -10.0},
        {"not a number, leak", NaN, 0.01, -0.01},
    };
    for (const LimitCase& c : cases) {
        const double limited = LimitTo(c.x, c.limit);
        EXPECT_EQ(limited, c.expected) << c.name;  // the limit itself, bit for bit
    }
}

struct TruncateCase {
    const char* name;
    double v;
    double scale;
    double expected;
};

// The scale brings the value into thousandths before the cut: 0.0100004 H x 1e6 = 10000.4, cut to
// 10000, shown as 10.0. 2147483.647 x 1000 is 2147483647, the largest 32-bit integer, so
// 2147483.649 and 3 F x 1e9 = 3e9 fall outside and show 0. 2147483.6475 gives 2147483647.5, which
// still fits once the fraction is cut.
TEST(TruncateToThousandths, CutsTowardZeroAndShowsZeroOutsideTheIntegerRange) {
    const TruncateCase cases[] = {
        {"negative resistance toward zero", -0.0015, 1000.0, -0.001},
        {"positive resistance toward zero", 0.0019, 1000.0, 0.001},
        {"below resolution", 0.0009, 1000.0, 0.0},
        {"henries to millihenries", 0.0100004, 1e6, 10.0},
        {"farads to microfarads", 10.0004e-6, 1e9, 10.0},
        {"largest whole number", 2147483.647, 1000.0, 2147483.647},
        {"smallest whole number", -2147483.648, 1000.0, -2147483.648},
        {"fraction beyond the largest still fits", 2147483.6475, 1000.0, 2147483.647},
        {"just past the largest", 2147483.649, 1000.0, 0.0},
        {"just past the smallest", -2147483.65, 1000.0, 0.0},
        {"three farads", 3.0, 1e9, 0.0},
        {"infinite", INF, 1000.0, 0.0},
        {"minus infinite", -INF, 1000.0, 0.0},
        {"not a number", NaN, 1000.0, 0.0},
    };
    for (const TruncateCase& c : cases) {
        EXPECT_DOUBLE_EQ(TruncateToThousandths(c.v, c.scale), c.expected) << c.name;
    }
}

}  // namespace
