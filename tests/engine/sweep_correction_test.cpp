// Sweep correction: the standards applied frequency by frequency, and the refusals.
#include "engine/sweep_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using Complex = std::complex<double>;

// Every synthetic reading in these tests shares these four points, so the device and each standard
// have the same plan unless a refusal case edits one.
const double FREQUENCIES[] = {20.0, 200.0, 2000.0, 20000.0};

// The ratios a card with `gain` on the sense input and `leak` from drive into sense reads for
// the impedance `z(f)` on R serial `rs`.
std::vector<StepRatio> Ratios(const std::function<Complex(double)>& z, double rs, Complex gain,
                              Complex leak) {
    std::vector<StepRatio> steps;
    for (const double f : FREQUENCIES) {
        const Complex zf = z(f);
        // The divider ratio across R serial. An infinite impedance is mapped straight to 0 rather
        // than left to complex division by infinity, and a short gives 1. For example, rs 98 with
        // a 47 ohm load gives 98 / 145, about 0.676.
        const Complex h = std::isinf(zf.real()) ? Complex(0.0) : rs / (rs + zf);
        StepRatio s;
        s.frequency = f;
        // The card's leak adds to the divider ratio before its gain scales both, so each standard
        // reads gain * (h + leak). The second member, 1e-6, is the same at every step.
        s.ratio = {gain * (h + leak), 1e-6};
        steps.push_back(s);
    }
    return steps;
}

// A 3 ohm, 10 mH coil. Its reactance runs from about 1.257 ohm at 20 Hz to about 1257 ohm at 20
// kHz, so the corrected points span three decades of magnitude.
Complex Coil(double f) {
    return {3.0, 2.0 * 3.141592653589793 * f * 0.01};
}

// A card with a frequency-independent gain error and leak: open, short and load remove both,
// and the load the error of the entered R serial, at every frequency.
TEST(SweepCorrection, StandardsRemoveTheCardAtEachFrequency) {
    // The readings use 98 ohm while the standards claim 100, so only the 47 ohm load can account
    // for the 2% difference.
    const double rs = 98.0;  // the true value; 100 is entered
    // The gain error has magnitude 1.02 and a phase of 0.05 rad.
    const Complex gain = std::polar(1.02, 0.05);
    const Complex leak(3e-4, -1e-4);
    // The open reads gain * leak, the short gain * (1 + leak) and the load gain * (98 / 145 +
    // leak).
    const auto open = Ratios([](double) { return Complex(INFINITY, 0.0); }, rs, gain, leak);
    const auto shorted = Ratios([](double) { return Complex(0.0); }, rs, gain, leak);
    const auto load = Ratios([](double) { return Complex(47.0); }, rs, gain, leak);
    SweepStandards standards;
    standards.seriesResistance = 100.0;
    standards.open = &open;
    standards.shortCircuit = &shorted;
    standards.load = &load;
    standards.loadOhms = 47.0;
    const SweepCorrection c = CorrectSweep(Ratios(Coil, rs, gain, leak), standards);
    ASSERT_EQ(c.result, SweepCorrectionResult::Ok) << DescribeSweepCorrection(c);
    ASSERT_EQ(c.points.size(), std::size(FREQUENCIES));
    for (const SweepPoint& p : c.points) {
        // The error is taken relative to |Z|, so a single 1e-12 bound holds from the smallest
        // point to the largest.
        EXPECT_NEAR(std::abs(p.z - Coil(p.frequency)) / std::abs(Coil(p.frequency)), 0.0, 1e-12)
            << p.frequency;
        EXPECT_GT(p.uncertainty, 0.0);
    }
}

// `change` gets the standards and the load readings to spoil one of them. `message` is a substring
// that DescribeSweepCorrection must contain.
struct RefusalCase {
    std::string name;
    std::function<void(SweepStandards&, std::vector<StepRatio>& load)> change;
    SweepCorrectionResult expected;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepCorrectionRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SweepCorrectionRefusal, SaysWhy) {
    // An ideal card (gain 1, no leak) with a 100 ohm load, so only the case's change can cause a
    // refusal. seriesResistance keeps the SweepStandards default, which must be accepted.
    const auto device = Ratios(Coil, 100.0, 1.0, 0.0);
    const auto open = Ratios([](double) { return Complex(INFINITY, 0.0); }, 100.0, 1.0, 0.0);
    const auto shorted = Ratios([](double) { return Complex(0.0); }, 100.0, 1.0, 0.0);
    // Left non-const, and pointed to by standards.load before `change` runs, so a case's edits to
    // it are the ones CorrectSweep sees.
    auto load = Ratios([](double) { return Complex(100.0); }, 100.0, 1.0, 0.0);
    SweepStandards standards;
    standards.open = &open;
    standards.shortCircuit = &shorted;
    standards.load = &load;
    standards.loadOhms = 100.0;
    GetParam().change(standards, load);
    const SweepCorrection c = CorrectSweep(device, standards);
    EXPECT_EQ(c.result, GetParam().expected);
    // A refused sweep returns no points at all, not a partial list.
    EXPECT_TRUE(c.points.empty());
    EXPECT_NE(DescribeSweepCorrection(c).find(GetParam().message), std::string::npos)
        << DescribeSweepCorrection(c);
}

// Index 2 is the 2000 Hz step. Scaling it by 1.0001 moves it to 2000.2 Hz, which counts as another
// plan. A ratio of 0 is what the open reads and 1 is what the short reads, and the message names
// the first frequency affected.
INSTANTIATE_TEST_SUITE_P(
    Standards, SweepCorrectionRefusal,
    ::testing::Values(
        RefusalCase{"NoSeriesResistance",
                    [](SweepStandards& s, std::vector<StepRatio>&) { s.seriesResistance = 0.0; },
                    SweepCorrectionResult::BadSeriesResistance, "R serial"},
        RefusalCase{"LoadWithoutValue",
                    [](SweepStandards& s, std::vector<StepRatio>&) { s.loadOhms = 0.0; },
                    SweepCorrectionResult::BadLoad, "load resistor"},
        RefusalCase{"OpenOfAnotherPlan",
                    [](SweepStandards& s, std::vector<StepRatio>&) {
                        // Static, so the pointer stays valid after the lambda returns. It holds
                        // two default steps against the device's four.
                        static std::vector<StepRatio> shorter(2);
                        s.open = &shorter;
                    },
                    SweepCorrectionResult::DifferentPlans, "another plan"},
        RefusalCase{
            "LoadAtOtherFrequencies",
            [](SweepStandards&, std::vector<StepRatio>& load) { load[2].frequency *= 1.0001; },
            SweepCorrectionResult::DifferentPlans, "another plan"},
        RefusalCase{
            "LoadLeftOpenAt2kHz",
            [](SweepStandards&, std::vector<StepRatio>& load) { load[2].ratio.value = 0.0; },
            SweepCorrectionResult::LoadReadsAsOpen, "open leads at 2000 Hz"},
        RefusalCase{"LoadShorted",
                    [](SweepStandards&, std::vector<StepRatio>& load) {
                        for (StepRatio& s : load) {
                            // With the ideal card, a ratio of 1 at every step is exactly what the
                            // short standard reads.
                            s.ratio.value = 1.0;
                        }
                    },
                    SweepCorrectionResult::LoadReadsAsShort, "shorted leads at 20 Hz"}),
    [](const auto& test) { return test.param.name; });

}  // namespace
