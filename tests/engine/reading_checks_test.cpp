// Readings no passive part gives are told from inexact ones; a shift in time of one input
// against the other is told from a change of the device.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/reading_checks.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using Z = std::complex<double>;

// One row of the reading table: a measured impedance z, its scatter sigma, the bench's serial
// resistance, and the fault CheckReading must name for them. The name is also the printed case
// name.
struct ReadingCase {
    const char* name;
    Z z;
    double sigma;
    double seriesResistance;
    ReadingFault fault;
};

// gtest finds this overload when it prints a parameter, so a failing case shows only its name
// instead of the raw bytes of the struct.
void PrintTo(const ReadingCase& c, std::ostream* out) {
    *out << c.name;
}

const double kInf = std::numeric_limits<double>::infinity();

// The rows set scatter against sign and size. "NegativeWithinUncertainty" has R = -0.02 with sigma
// 0.01 and must pass. "InputsSwapped" has R = -4.15 with sigma 0.0002 and must read as
// NegativeResistance. "OpenWithinItsScatter" has a sigma of 7.8e7, far above its magnitude of
// about 3e6. "BeyondTheInputsReach" has 2e6 ohm against 100 ohm serial. Infinity and NaN must read
// as open, not as a pass.
const ReadingCase READING_CASES[] = {
    {"Coil", {5.0, 6.3}, 0.01, 10.0, ReadingFault::None},
    {"PureCapacitorJustBelowZero", {-0.02, -300.0}, 0.01, 100.0, ReadingFault::None},
    {"NegativeWithinUncertainty", {-0.02, 0.0}, 0.01, 10.0, ReadingFault::None},
    {"ShortWithWideScatter", {0.001, 0.0}, 0.5, 10.0, ReadingFault::None},
    {"LargeButResolved", {5e4, -2e4}, 30.0, 100.0, ReadingFault::None},
    {"InputsSwapped", {-4.15, 2.1}, 0.0002, 10.0, ReadingFault::NegativeResistance},
    {"SenseInverted", {-24.98, 0.4}, 0.0008, 10.0, ReadingFault::NegativeResistance},
    {"OpenWithinItsScatter", {-2.8e6, 1.0e6}, 7.8e7, 10.0, ReadingFault::ReadsAsOpen},
    {"BeyondTheInputsReach", {2e6, 0.0}, 1e3, 100.0, ReadingFault::ReadsAsOpen},
    {"Infinite", {kInf, 0.0}, kInf, 100.0, ReadingFault::ReadsAsOpen},
    {"NotANumber", {std::nan(""), 0.0}, 0.0, 100.0, ReadingFault::ReadsAsOpen},
};

class ReadingCheckTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ReadingCheckTest, NamesTheFault) {
    const ReadingCase& c = GetParam();
    // Each row is checked on its own; CheckReading keeps no state between the calls.
    EXPECT_EQ(CheckReading(c.z, c.sigma, c.seriesResistance), c.fault);
}

INSTANTIATE_TEST_SUITE_P(Readings, ReadingCheckTest, ::testing::ValuesIn(READING_CASES),
                         qx_test::CaseName());

// Argument order matters. A near-silent first ratio with a near-unity second gives false. The same
// pair swapped gives true, and two near-unity ratios give true.
TEST(OpenReadsAsShortTest, OnlyWhenTheOpenSenseIsNotAllButSilent) {
    EXPECT_FALSE(OpenReadsAsShort({0.0003, 0.0001}, {0.98, 0.02}));
    EXPECT_TRUE(OpenReadsAsShort({0.98, 0.02}, {0.0003, 0.0001}));  // swapped
    EXPECT_TRUE(OpenReadsAsShort({1.02, 0.0}, {1.02, 0.0}));        // both shorted
}

// Serves both to build the delayed ratios and as the rate handed to SlippedSamples, so a delay in
// samples becomes a phase of -w·delay/kRate.
constexpr double kRate = 48000.0;

// The ratios at `frequencies` of a device `z` with R serial 10 ohm, the sense input
// `delay` samples late and its gain `gain`.
std::vector<Z> Ratios(const std::vector<double>& frequencies, double delay, double gain,
                      double inductance = 10e-3) {
    // Each ratio is gain · 10 / (10 + z) · e^(-j·w·delay/kRate). At 100 Hz, w = 628.3 and z = 5 +
    // j6.283, so the ratio is 10 / (15 + j6.283). A one-sample delay turns it by -628.3 / 48000 =
    // -0.0131 rad.
    std::vector<Z> ratios;
    for (const double f : frequencies) {
        const double w = 2.0 * std::numbers::pi * f;
        const Z z{5.0, w * inductance};
        ratios.push_back(gain * 10.0 / (10.0 + z) * std::polar(1.0, -w * delay / kRate));
    }
    return ratios;
}

// One change between two sweeps. slipped is the count SlippedSamples must return: signed for a
// whole-sample shift, and 0 when the change is not a pure shift.
struct SlipCase {
    const char* name;
    std::vector<double> frequencies;
    double delay;  // samples the sense is late after, none before
    double gain;   // the sense gain after, 1 before
    double inductance;
    int slipped;
};

void PrintTo(const SlipCase& c, std::ostream* out) {
    *out << c.name;
}

// Only whole shifts with unchanged gain and device are named. Half a sample, a 1 % gain step on
// top of a shift, 12 mH instead of 10 mH, and 200 samples all expect 0. The early case lists its
// frequencies in falling order and expects -3.
const SlipCase SLIP_CASES[] = {
    {"OneSampleLate", {100.0, 500.0}, 1.0, 1.0, 10e-3, 1},
    {"ThreeSamplesEarly", {1000.0, 120.0}, -3.0, 1.0, 10e-3, -3},
    {"NoChange", {100.0, 500.0}, 0.0, 1.0, 10e-3, 0},
    {"HalfASample", {100.0, 500.0}, 0.5, 1.0, 10e-3, 0},
    {"ShiftAndGain", {100.0, 500.0}, 1.0, 1.01, 10e-3, 0},
    {"AnotherDevice", {100.0, 500.0}, 0.0, 1.0, 12e-3, 0},
    {"FarBeyondAnySlip", {100.0, 500.0}, 200.0, 1.0, 10e-3, 0},
};

class SlipTest : public ::testing::TestWithParam<SlipCase> {};

TEST_P(SlipTest, TellsAShiftInTimeFromAChangeOfDevice) {
    const SlipCase& c = GetParam();
    // The reference sweep is always undelayed, at unity gain, with the 10 mH device.
    const std::vector<Z> before = Ratios(c.frequencies, 0.0, 1.0);
    const std::vector<Z> after = Ratios(c.frequencies, c.delay, c.gain, c.inductance);
    // SlippedSamples takes raw pointers and a count, so all three vectors must hold the same
    // number of entries and outlive the call.
    EXPECT_EQ(SlippedSamples(before.data(), after.data(), c.frequencies.data(),
                             static_cast<int>(c.frequencies.size()), kRate),
              c.slipped);
}

INSTANTIATE_TEST_SUITE_P(Changes, SlipTest, ::testing::ValuesIn(SLIP_CASES), qx_test::CaseName());

// first counts the leading run of None entries; the other counters count faults anywhere in the
// row. A row counts as slip-shaped only when a clean start is followed by faults, as in ok, ok,
// neg, neg, open.
TEST(SummarizeFaultsTest, CountsAndTellsASlipShapedRow) {
    const ReadingFault ok = ReadingFault::None;
    const ReadingFault neg = ReadingFault::NegativeResistance;
    const ReadingFault open = ReadingFault::ReadsAsOpen;

    const FaultSummary clean = SummarizeFaults({ok, ok, ok});
    EXPECT_EQ(clean.first, 3u);
    EXPECT_FALSE(clean.slipShaped);

    const FaultSummary slipped = SummarizeFaults({ok, ok, neg, neg, open});
    EXPECT_EQ(slipped.first, 2u);
    EXPECT_EQ(slipped.negative, 2u);
    EXPECT_EQ(slipped.open, 1u);
    EXPECT_TRUE(slipped.slipShaped);

    // An empty clean start gives no slip shape, and neither does an alternating row or an empty
    // one.
    EXPECT_FALSE(SummarizeFaults({neg, neg, neg}).slipShaped);  // nothing possible before
    EXPECT_FALSE(SummarizeFaults({ok, neg, ok, neg}).slipShaped);
    EXPECT_FALSE(SummarizeFaults({}).slipShaped);
}

}  // namespace
