#include "engine/uncertainty_budget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "engine/impedance_correction.h"
#include "tests/engine/vector_bench.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using Complex = std::complex<double>;
constexpr double INF = std::numeric_limits<double>::infinity();

// A card that is ideal but for what the budget has to cover: its R serial off the entered
// value, its sense input across R serial, and the known resistor off its marked value.
struct Case {
    std::string name;
    Complex z;                // the part, ohm
    double seriesResistance;  // as entered, ohm
    double seriesOffset;      // the card's is entered x (1 + this)
    double inputOhm;          // the sense input's resistance
    double seriesTolerance;   // stated
    bool load;                // a load step with a resistor marked as R serial
    double loadOffset;        // which is marked x (1 + this)
    double loadTolerance;     // stated
};

Complex Ratio(Complex z, double rs, double inputOhm) {
    const double loaded = std::isinf(inputOhm) ? rs : rs * inputOhm / (rs + inputOhm);
    return loaded / (loaded + z);
}

// What the correction reads of the case's part.
Complex Read(const Case& c) {
    const double actual = c.seriesResistance * (1.0 + c.seriesOffset);
    ImpedanceCorrection correction(c.seriesResistance);
    if (c.load) {
        const double inLeads = c.seriesResistance * (1.0 + c.loadOffset);
        correction.SetLoad({Ratio(inLeads, actual, c.inputOhm), 0.0}, c.seriesResistance);
    }
    return correction.Correct({Ratio(c.z, actual, c.inputOhm), 0.0}).z;
}

class BudgetCoverage : public ::testing::TestWithParam<Case> {};

// The stated expanded uncertainty covers the error of a part off by everything the budget
// counts, and is no wider than the worst case of those errors (plus the method's floor).
TEST_P(BudgetCoverage, CoversTheErrorWithoutInflatingIt) {
    const Case& c = GetParam();
    const Complex read = Read(c);
    const BudgetSetup setup{c.seriesResistance, c.seriesTolerance, c.loadTolerance};
    const UncertaintyBudget b = BudgetFor(read, 0.0, 0.5, c.load, setup);
    const double error = std::abs(read - c.z);
    EXPECT_LE(error, b.expanded) << "read " << read;
    const double limits =
        c.load ? c.loadTolerance : c.seriesTolerance + c.seriesResistance / kAssumedInputOhm;
    EXPECT_LE(b.expanded, 1.2 * limits * std::abs(c.z) + kCoverageFactor * b.methodFloor);
    EXPECT_EQ(b.statistical, 0.0);
    EXPECT_EQ(c.load, b.loadTolerance > 0.0 || c.loadTolerance == 0.0);
    EXPECT_EQ(c.load, b.seriesTolerance == 0.0 && b.inputLoading == 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, BudgetCoverage,
    ::testing::Values(
        Case{"ResistorAtRSerial_RSerialHigh", 100.0, 100.0, 0.01, INF, 0.01, false, 0.0, 0.001},
        Case{"CoilTenthOfRSerial_RSerialLow",
             {10.0, 62.8},
             1000.0,
             -0.01,
             INF,
             0.01,
             false,
             0.0,
             0.001},
        Case{"CapacitorTenTimesRSerial_Input5k",
             {2.0, -1000.0},
             100.0,
             0.0,
             5e3,
             0.01,
             false,
             0.0,
             0.001},
        Case{"RSerial1k_Input5k", 1000.0, 1000.0, 0.005, 5e3, 0.01, false, 0.0, 0.001},
        Case{"RSerial10k_Input5k", {3000.0, 4000.0}, 10e3, -0.01, 5e3, 0.01, false, 0.0, 0.001},
        Case{"TightRSerial_Input100k", 47.0, 10.0, 0.001, 100e3, 0.001, false, 0.0, 0.001},
        Case{"Load_ResistorHigh_Input5k",
             {470.0, 30.0},
             1000.0,
             0.01,
             5e3,
             0.01,
             true,
             0.001,
             0.001},
        Case{"Load_PreciseResistorLow", {5.0, -80.0}, 100.0, -0.02, 20e3, 0.01, true, -1e-4, 1e-4}),
    qx_test::CaseName());

TEST(UncertaintyBudget, ExpandedIsTwiceTheRootSumOfSquares) {
    const BudgetSetup setup{100.0, 0.01, 0.001};
    const UncertaintyBudget b = BudgetFor({60.0, 80.0}, 0.3, 0.5, false, setup);
    // R serial's two terms act on one value and add.
    const double series = b.seriesTolerance + b.inputLoading;
    const double rss =
        std::sqrt(b.statistical * b.statistical + series * series + b.methodFloor * b.methodFloor);
    EXPECT_DOUBLE_EQ(b.statistical, 0.3);
    EXPECT_DOUBLE_EQ(b.combined, rss);
    EXPECT_DOUBLE_EQ(b.expanded, 2.0 * rss);
}

// Open leads read as an infinite impedance: nothing is known of it.
TEST(UncertaintyBudget, NotFiniteImpedanceHasNoBound) {
    for (const Complex z : {Complex(INF, 0.0), Complex(std::nan(""), 1.0)}) {
        const UncertaintyBudget b = BudgetFor(z, 0.1, 0.5, false, {});
        EXPECT_TRUE(std::isinf(b.expanded)) << z;
    }
    EXPECT_TRUE(std::isinf(BudgetFor(10.0, INF, 0.5, true, {}).expanded));
}

TEST(UncertaintyBudget, TolerancesFromNoneToHalf) {
    EXPECT_TRUE(UsableTolerance(0.0));
    EXPECT_TRUE(UsableTolerance(0.5));
    EXPECT_FALSE(UsableTolerance(-1e-9));
    EXPECT_FALSE(UsableTolerance(0.51));
    EXPECT_FALSE(UsableTolerance(std::nan("")));
}

}  // namespace

struct NoiseCase {
    std::string name;
    double noiseDbfs;  // white noise on each input, RMS
    double share;      // the most of the rounding floor left; 1: the floor stays whole
};

class RoundingFloor : public ::testing::TestWithParam<NoiseCase> {};

// The reading measures the noise on its inputs near each tone; noise that dithers the 16-bit
// rounding takes the rounding floor away (7 % of it left at half a step, nothing at -85 dBFS),
// and without noise, or with less than the rounding's own, the floor stays whole.
TEST_P(RoundingFloor, FollowsTheNoiseOnTheInputs) {
    const NoiseCase& c = GetParam();
    qx_test::BenchSetup s;
    s.faults = qx_test::RealisticCard();
    s.faults.noiseDbfs = c.noiseDbfs;
    qx_test::VectorBench bench(s);
    bench.Calibrate(4, false);
    const VectorReading r = bench.Block(qx_test::Part::Resistor(10.0), MODE_MEASURE_2);
    ASSERT_TRUE(r.valid);
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const double noise = r.tones[k].inputNoise;
        const double share = RoundingShare(noise);
        if (c.share == 1.0) {
            EXPECT_EQ(share, 1.0) << noise / kSixteenBitStep << " steps";
        } else {
            // The noise as it was put on the inputs, the rounding's own beside it.
            EXPECT_NEAR(noise, std::pow(10.0, c.noiseDbfs / 20.0), 0.2 * noise);
            EXPECT_LE(share, c.share) << noise / kSixteenBitStep << " steps";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, RoundingFloor,
                         ::testing::Values(NoiseCase{"Quiet", -INF, 1.0},
                                           NoiseCase{"TenthOfAStep", -110.3, 1.0},
                                           NoiseCase{"HalfAStep", -96.3, 0.1},
                                           NoiseCase{"Minus85dBFS", -85.0, 1e-6}),
                         qx_test::CaseName());
