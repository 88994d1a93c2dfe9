// The stated expanded uncertainty of vector readings covers their error on the card with every
// fault, at the corners of what a user meets: inputs of 5 and 100 kohm, R serial and the known
// resistor off by their whole tolerance, with and without the load step, and a card without
// noise. The full table is
// qx_coverage_table.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/coverage_run.h"
#include "tests/sim/sweep_coverage.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

struct Case {
    std::string name;
    double magnitude;  // |Z| of the part at its smaller tone, ohm
    double d;          // dissipation at the first tone
    bool capacitive;
    double first, second;  // tones, Hz
    double inputOhm;
    double seriesOffset;  // in units of R serial's tolerance
    bool load;
    double loadOffset;   // in units of the known resistor's tolerance
    bool quiet = false;  // no noise dithers the 16-bit rounding: the method's floor shows
};

class Coverage : public ::testing::TestWithParam<Case> {};

TEST_P(Coverage, ExpandedUncertaintyCoversTheError) {
    const Case& p = GetParam();
    CoverageCase c;
    c.row = MakeGridRow(p.magnitude, p.d, p.capacitive, false, p.first, p.second, 44100);
    c.inputOhm = p.inputOhm;
    c.seriesOffset = p.seriesOffset * c.budget.seriesTolerance;
    c.loadStep = p.load;
    c.loadOffset = p.loadOffset * c.budget.loadTolerance;
    c.quiet = p.quiet;
    if (p.quiet) {
        c.budget.loadTolerance = 0.0;  // an exact known resistor leaves the floor alone
    }
    const std::vector<CoveredReading> readings = RunCoverage(c);
    ASSERT_FALSE(readings.empty());
    for (const CoveredReading& r : readings) {
        EXPECT_LE(r.error, r.expanded)
            << "error " << r.error / r.magnitude << " of |Z|, stated " << r.expanded / r.magnitude;
        EXPECT_GT(r.error, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corners, Coverage,
    ::testing::Values(
        Case{"Coil_Input5k_RSerialHigh", 31.6, 1.0, false, 100, 500, 5e3, 1.0, false, 0.0},
        Case{"Capacitor_Input5k_RSerialLow", 316.0, 0.001, true, 1000, 5000, 5e3, -1.0, false, 0.0},
        Case{"Resistor_Input100k", 3.16e3, 1000.0, true, 20, 100, 100e3, 0.9, false, 0.0},
        Case{"SmallCoil_Input20k_10Ohm", 3.16, 1.0, false, 4000, 19800, 20e3, -0.5, false, 0.0},
        Case{"Load_Coil_Input5k_LoadHigh", 31.6, 0.001, false, 100, 500, 5e3, 1.0, true, 1.0},
        Case{"Load_Capacitor_Input100k_LoadLow", 3.16e3, 1.0, true, 1000, 5000, 100e3, -1.0, true,
             -1.0},
        Case{"Load_OneOhm_Input20k", 1.0, 1.0, false, 1000, 5000, 20e3, 0.0, true, 0.5},
        Case{"Quiet_Load_OneOhm", 1.0, 1.0, false, 1000, 5000, 20e3, 0.0, true, 0.0, true},
        Case{"Quiet_Load_Capacitor", 31.6, 0.001, true, 100, 500, 20e3, 0.0, true, 0.0, true}),
    qx_test::CaseName());

}  // namespace

namespace {

class SweepCoverage : public ::testing::TestWithParam<SweepCoverageCase> {};

SweepCoverageCase SweepCase(const char* name, DeviceUnderTest device, double seriesResistance,
                            double inputOhm, bool load, double offset) {
    SweepCoverageCase c;
    c.name = name;
    c.device = device;
    c.seriesResistance = seriesResistance;
    c.inputOhm = inputOhm;
    c.load = load;
    // Off by the whole tolerance of what the correction takes as exact.
    c.seriesOffset = load ? 0.01 : offset * c.seriesTolerance;
    c.loadOffset = load ? offset * c.loadTolerance : 0.0;
    c.perOctave = 3;
    return c;
}

}  // namespace

// Each sweep point's stated expanded uncertainty covers its error at 95 % of the points or
// more, and never falls short by half, at the corners: the lowest and highest R serial with
// 5 kohm inputs and no load sweep, and a load sweep on 20 kohm inputs. qx_sweep_coverage_table
// has the whole table.
TEST_P(SweepCoverage, ExpandedUncertaintyCoversEachPoint) {
    const std::vector<SweepCovered> points = RunSweepCoverage(GetParam());
    ASSERT_FALSE(points.empty());
    int within = 0;
    for (const SweepCovered& p : points) {
        within += p.error <= p.expanded ? 1 : 0;
        EXPECT_LE(p.error, 2.0 * p.expanded) << p.frequency << " Hz";
    }
    EXPECT_GE(within, 0.95 * static_cast<double>(points.size()))
        << within << " of " << points.size() << " points within U";
}

INSTANTIATE_TEST_SUITE_P(
    Corners, SweepCoverage,
    ::testing::Values(SweepCase("R1ohmAt10ohm5kInputsHigh", DeviceUnderTest::Resistor(1.0), 10.0,
                                5e3, false, 1.0),
                      SweepCase("R4k7At10kohm5kInputsLow", DeviceUnderTest::Resistor(4700.0), 10e3,
                                5e3, false, -1.0),
                      SweepCase("CapacitorAt100ohmLoad20kInputs",
                                DeviceUnderTest::SeriesRC(2.0, 10e-6), 100.0, 20e3, true, -1.0),
                      SweepCase("CoilAt1kohmLoad20kInputs", DeviceUnderTest::SeriesRL(100.0, 0.1),
                                1000.0, 20e3, true, 1.0)),
    qx_test::CaseName());
