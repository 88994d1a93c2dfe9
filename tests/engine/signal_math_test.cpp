// The calculator: resonator tuning and settling, and the three impedance solvers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>

#include "engine/signal_math.h"
#include "tests/engine/engine_test_support.h"

namespace {

using qx_test::FRAMES;
using qx_test::LevelsFor;
using qx_test::PI;
using qx_test::SAMPLE_RATE;
using qx_test::SeriesRC;
using qx_test::SeriesRL;

// Fed to both solvers to check that a non-number input yields zeros instead of spreading through
// the results.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using StepFn = double (CSignalMath::*)(double);

// Binds one of the four step functions, through a pointer to member, to the tone it is tuned to.
// This lets each loop run one check over all four resonators.
struct ResonatorCase {
    const char* name;
    StepFn step;
    double toneFrequency;
};

// The frequencies match the 100 and 500 Hz passed to SetupResonators below.
const ResonatorCase RESONATORS[] = {
    {"drive, first tone", &CSignalMath::StepDrive1, 100.0},
    {"sense, first tone", &CSignalMath::StepSense1, 100.0},
    {"drive, second tone", &CSignalMath::StepDrive2, 500.0},
    {"sense, second tone", &CSignalMath::StepSense2, 500.0},
};

TEST(Resonators, FirstStepAfterSetupIsInputGainTimesSample) {
    for (const ResonatorCase& c : RESONATORS) {
        CSignalMath math;
        math.SetupResonators(100, 500, SAMPLE_RATE);
        (math.*c.step)(1234.0);                       // leaves a history behind ...
        math.SetupResonators(100, 500, SAMPLE_RATE);  // ... that setup clears
        // Index 0 of a0 belongs to the 100 Hz tone, index 1 to the 500 Hz tone.
        const int tone = c.toneFrequency == 100.0 ? 0 : 1;
        // With the history cleared, a step reduces to a single product, so exact equality holds.
        // -32768 is the most negative 16-bit sample.
        EXPECT_EQ((math.*c.step)(-32768.0), math.a0[tone] * -32768.0) << c.name;
    }
}

// A full-scale tone at a resonator's own frequency, from rest: the mean absolute output of each
// of the first blocks, relative to the tone's own mean absolute value (the settled output).
TEST(Resonators, TunedToneSettlesOverFourBlocksToUnityGain) {
    // Mean absolute output per block over the tone's own mean absolute value: under half after one
    // block, about 0.98 after four.
    const double expected[] = {0.41, 0.82, 0.94, 0.98};
    for (const ResonatorCase& c : RESONATORS) {
        CSignalMath math;
        math.SetupResonators(100, 500, SAMPLE_RATE);
        const double amplitude = 32767.0;
        // The mean absolute value of a sine of amplitude A is 2A/π, here 32767 · 2 / π ≈ 20860.
        const double toneMean = amplitude * 2.0 / PI;
        double ratios[8] = {};
        // frame runs on across blocks, so the sine stays continuous from block to block.
        long frame = 0;
        for (double& ratio : ratios) {
            double sum = 0.0;
            for (int n = 0; n < FRAMES; ++n, ++frame) {
                // Truncation gives integer samples, as 16-bit input delivers them.
                const double x =
                    std::trunc(amplitude * std::sin(2.0 * PI * c.toneFrequency *
                                                    static_cast<double>(frame) / SAMPLE_RATE));
                sum += std::fabs((math.*c.step)(x));
            }
            // For example, a block mean of about 8553 gives 8553 / 20860 ≈ 0.41, the first
            // expected value.
            ratio = sum / FRAMES / toneMean;
        }
        for (int b = 0; b < 4; ++b) {
            EXPECT_NEAR(ratios[b], expected[b], 0.01) << c.name << ", block " << b + 1;
        }
        // By the eighth block, the tolerance tightens from 0.01 to 0.002.
        EXPECT_NEAR(ratios[7], 1.0, 0.002) << c.name << ", settled";
    }
}

TEST(Resonators, RejectTheOtherToneAndKeepTheirOwnHistories) {
    CSignalMath math;
    math.SetupResonators(100, 500, SAMPLE_RATE);
    double firstToneOut = 0.0;
    // Only StepDrive1 runs, fed the 500 Hz tone.
    for (long n = 0; n < 8L * FRAMES; ++n) {
        const double x =
            std::trunc(32767.0 * std::sin(2.0 * PI * 500.0 * static_cast<double>(n) / SAMPLE_RATE));
        const double y = math.StepDrive1(x);
        // Only the eighth block is summed, after seven blocks in which the start-up ringing fades.
        if (n >= 7L * FRAMES) {
            firstToneOut += std::fabs(y);
        }
    }
    // 400 Hz off a 1 Hz wide peak: far below 1 % of the tone.
    EXPECT_LT(firstToneOut / FRAMES, 0.002 * 32767.0);
    // Only StepDrive1 ran, so the sense histories and the 500 Hz drive history must still be zero:
    // each step writes only its own slot.
    for (int age = 0; age < 3; ++age) {
        for (int tone = 0; tone < 2; ++tone) {
            EXPECT_EQ(math.senseHistory[age][tone], 0.0);
        }
        EXPECT_EQ(math.driveHistory[age][1], 0.0);
    }
}

// Values in the units the solvers return: ohm, mH and uF.
struct Results {
    double resistance, inductance, capacitance;
};

struct FirstSecondResults {
    Results first;   // SolveFirstMethodL / SolveFirstMethodC at the first frequency
    Results second;  // SolveSecondMethod
};

// Solves the first method at f1 through both its L and C forms, and the second method from both
// frequencies. The two first-method forms must give the identical resistance. SolveSecondMethod
// takes capacitance before inductance, unlike the field order of Results.
FirstSecondResults SolveBoth(double drive1, double dut1, double sense1, double dut2, double sense2,
                             double f1, double f2, double rs) {
    FirstSecondResults out{};
    double resistanceC = 0.0;
    signalMath.SolveFirstMethodL(drive1, dut1, sense1, f1, rs, out.first.resistance,
                                 out.first.inductance);
    signalMath.SolveFirstMethodC(drive1, dut1, sense1, f1, rs, resistanceC, out.first.capacitance);
    EXPECT_EQ(resistanceC, out.first.resistance);
    signalMath.SolveSecondMethod(dut1, sense1, dut2, sense2, f1, f2, rs, out.second.resistance,
                                 out.second.capacitance, out.second.inductance);
    return out;
}

void ExpectResults(const Results& actual, const Results& expected, const std::string& what) {
    EXPECT_DOUBLE_EQ(actual.resistance, expected.resistance) << what << ": resistance";
    EXPECT_DOUBLE_EQ(actual.inductance, expected.inductance) << what << ": inductance";
    EXPECT_DOUBLE_EQ(actual.capacitance, expected.capacitance) << what << ": capacitance";
}

struct DeviceCase {
    const char* name;
    bool inductive;
    double r;         // ohm
    double reactive;  // henry or farad
    double f1, f2;    // Hz
    Results first;    // ohm, mH, uF
    Results second;
};

// Ideal levels of the reference devices with R serial 100 ohm, in both frequency orders.
TEST(Solvers, ReferenceDevicesFromIdealLevels) {
    // The first method reports the reactance at f1 both as L and as C. For the R-L at 100 Hz, X =
    // 6.2834 ohm, so C = 1 / (w·X) = 1 / (628.32 · 6.2834) ≈ 253.29 uF; at 500 Hz it is ≈ 10.131
    // uF. The second method zeroes the component of the wrong kind.
    const DeviceCase cases[] = {
        {"R-L, 100/500 Hz",
         true,
         5.0004,
         10.0004e-3,
         100,
         500,
         {5.0, 10.0, 253.292},
         {5.0, 10.0, 0.0}},
        {"R-L, 500/100 Hz",
         true,
         5.0004,
         10.0004e-3,
         500,
         100,
         {5.0, 10.0, 10.131},
         {5.0, 10.0, 0.0}},
        {"R-C, 100/500 Hz",
         false,
         2.0004,
         10.0004e-6,
         100,
         500,
         {2.0, 253.292, 10.0},
         {2.0, 0.0, 10.0}},
        {"R-C, 500/100 Hz",
         false,
         2.0004,
         10.0004e-6,
         500,
         100,
         {2.0, 10.131, 10.0},
         {2.0, 0.0, 10.0}},
    };
    for (const DeviceCase& c : cases) {
        const auto z = [&](double f) {
            return c.inductive ? SeriesRL(c.r, c.reactive, f) : SeriesRC(c.r, c.reactive, f);
        };
        // Both frequencies use ideal levels with 100 ohm serial, so any error comes from the
        // solvers alone.
        const qx_test::IdealLevels at1 = LevelsFor(z(c.f1), 100.0);
        const qx_test::IdealLevels at2 = LevelsFor(z(c.f2), 100.0);
        const FirstSecondResults out =
            SolveBoth(at1.drive, at1.dut, at1.sense, at2.dut, at2.sense, c.f1, c.f2, 100.0);
        ExpectResults(out.first, c.first, std::string(c.name) + ", first method");
        ExpectResults(out.second, c.second, std::string(c.name) + ", second method");
    }
}

struct FirstMethodCase {
    const char* name;
    double drive, dut, sense, frequency, rs;
    Results expected;
};

TEST(Solvers, FirstMethodDegenerateTriangles) {
    const FirstMethodCase cases[] = {
        // Zt 150, Zd 50, I 1: R = 50 = Zd, no reactance left.
        {"plain resistor", 150.0, 50.0, 100.0, 100.0, 100.0, {50.0, 0.0, 0.0}},
        // A reactance of about 0.12 ohm: 0.194 mH, or 12 994.941 uF.
        {"nearly plain resistor", 150.0, 50.0001, 100.0, 100.0, 100.0, {49.999, 0.194, 12994.941}},
        // A reactance of about 0.4 milliohm: 4.1 F lies beyond the 32-bit range and shows 0.
        {"almost plain resistor", 150.0, 50.000000001, 100.0, 100.0, 100.0, {49.999, 0.0, 0.0}},
        // Zt^2 = Rs^2 + Zd^2 + 2 Rs R with R = -0.0015 ohm.
        {"negative resistance",
         std::sqrt(10099.7),
         10.0,
         100.0,
         100.0,
         100.0,
         {-0.001, 15.915, 159.154}},
        {"R serial 0", 150.0, 50.0, 100.0, 100.0, 0.0, {0.0, 0.0, 0.0}},
        {"no current", 150.0, 50.0, 0.0, 100.0, 100.0, {0.0, 0.0, 0.0}},
        {"not a number", NaN, 50.0, 100.0, 100.0, 100.0, {0.0, 0.0, 0.0}},
    };
    // The L and C forms must agree on R here too, even for degenerate input.
    for (const FirstMethodCase& c : cases) {
        Results out{};
        double resistanceC = 0.0;
        signalMath.SolveFirstMethodL(c.drive, c.dut, c.sense, c.frequency, c.rs, out.resistance,
                                     out.inductance);
        signalMath.SolveFirstMethodC(c.drive, c.dut, c.sense, c.frequency, c.rs, resistanceC,
                                     out.capacitance);
        EXPECT_EQ(resistanceC, out.resistance) << c.name;
        ExpectResults(out, c.expected, c.name);
    }
}

struct SecondMethodCase {
    const char* name;
    double dut1, sense1, dut2, sense2, f1, f2, rs;
    Results expected;
};

TEST(Solvers, SecondMethodDegenerateLevels) {
    // Each magnitude is dut / sense · R serial: 10 / 100 · 100 = 10 and 60. Z2² - Z1² = L²(w2² -
    // w1²) gives 3500 / 9474820, so L ≈ 19.22 mH. Its reactance at 100 Hz is about 12.08 ohm,
    // above Z1 = 10, so R² would be negative and R reads 0.
    const SecondMethodCase cases[] = {
        {"equal frequencies, equal magnitudes", 0.3, 0.7, 0.3, 0.7, 100, 100, 100, {0, 0, 0}},
        {"equal frequencies, second larger", 0.3, 0.7, 0.5, 0.5, 100, 100, 100, {0, 0, 0}},
        {"equal frequencies, first larger", 0.5, 0.5, 0.3, 0.7, 500, 500, 100, {0, 0, 0}},
        {"equal frequencies, no signal", 0.0, 0.0, 0.0, 0.0, 100, 100, 100, {0, 0, 0}},
        // Z1 = Z2 = 12.3456 ohm: inductive model with no reactance, R = Z1.
        {"equal magnitudes, rising order",
         12.3456,
         100,
         12.3456,
         100,
         100,
         500,
         100,
         {12.345, 0, 0}},
        {"equal magnitudes, falling order",
         12.3456,
         100,
         12.3456,
         100,
         500,
         100,
         100,
         {12.345, 0, 0}},
        // Z1 10, Z2 60: L of about 19.2 mH, whose reactance at 100 Hz exceeds Z1.
        {"reactance above Z1", 10, 100, 60, 100, 100, 500, 100, {0, 19.219, 0}},
        {"R serial 0, rising magnitude", 0.3, 0.7, 0.5, 0.5, 100, 500, 0, {0, 0, 0}},
        {"R serial 0, falling magnitude", 0.5, 0.5, 0.3, 0.7, 100, 500, 0, {0, 0, 0}},
        {"not a number", NaN, 0.7, 0.3, 0.7, 100, 500, 100, {0, 0, 0}},
    };
    for (const SecondMethodCase& c : cases) {
        Results out{};
        signalMath.SolveSecondMethod(c.dut1, c.sense1, c.dut2, c.sense2, c.f1, c.f2, c.rs,
                                     out.resistance, out.capacitance, out.inductance);
        ExpectResults(out, c.expected, c.name);
    }
}

// The same levels at the same frequency give a single equation for two unknowns, so the second
// method must return zeros for either device kind.
TEST(Solvers, EqualFrequenciesGiveZeroWhateverTheDevice) {
    for (const double f : {100.0, 500.0}) {
        for (const bool inductive : {true, false}) {
            const auto z =
                inductive ? SeriesRL(5.0004, 10.0004e-3, f) : SeriesRC(2.0004, 10.0004e-6, f);
            const qx_test::IdealLevels at = LevelsFor(z, 100.0);
            Results out{};
            signalMath.SolveSecondMethod(at.dut, at.sense, at.dut, at.sense, f, f, 100.0,
                                         out.resistance, out.capacitance, out.inductance);
            ExpectResults(out, {0, 0, 0}, inductive ? "R-L" : "R-C");
        }
    }
}

// With zero serial resistance no current can be derived, so both methods return zeros even for
// valid levels.
TEST(Solvers, SeriesResistanceZeroGivesZeroForReferenceDevices) {
    for (const bool inductive : {true, false}) {
        const auto z = [&](double f) {
            return inductive ? SeriesRL(5.0004, 10.0004e-3, f) : SeriesRC(2.0004, 10.0004e-6, f);
        };
        const qx_test::IdealLevels at1 = LevelsFor(z(100.0), 100.0);
        const qx_test::IdealLevels at2 = LevelsFor(z(500.0), 100.0);
        const FirstSecondResults out =
            SolveBoth(at1.drive, at1.dut, at1.sense, at2.dut, at2.sense, 100.0, 500.0, 0.0);
        ExpectResults(out.first, {0, 0, 0}, inductive ? "R-L, first" : "R-C, first");
        ExpectResults(out.second, {0, 0, 0}, inductive ? "R-L, second" : "R-C, second");
    }
}

}  // namespace
