// Refining sweep: the plan placed around a resonance, and the coarse standards carried over to
// its frequencies so that they still remove the card.
#include "engine/sweep_refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>
#include "engine/sweep_correction.h"
#include "engine/sweep_stimulus.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using Complex = std::complex<double>;

struct PlanCase {
    std::string name;
    std::function<void(SweepPlan&)> change;
    double resonance;
    bool ok;
    double from, to;  // expected, when ok
    int perOctave;
};

class RefiningPlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RefiningPlanCases, SpansTheResonanceFinely) {
    const PlanCase& c = GetParam();
    SweepPlan coarse;
    c.change(coarse);
    SweepPlan refined;
    ASSERT_EQ(RefiningPlan(coarse, c.resonance, refined), c.ok);
    if (!c.ok) {
        return;
    }
    EXPECT_NEAR(refined.from, c.from, 1e-9 * c.from);
    EXPECT_NEAR(refined.to, c.to, 1e-9 * c.to);
    EXPECT_EQ(refined.perOctave, c.perOctave);
    EXPECT_EQ(refined.sampleRate, coarse.sampleRate);
    EXPECT_EQ(refined.levelDb, coarse.levelDb);
    EXPECT_EQ(refined.timing.settlePeriods, coarse.timing.settlePeriods);
    EXPECT_EQ(refined.timing.windowSeconds, coarse.timing.windowSeconds);
    const std::vector<double> f = SweepFrequencies(refined);
    ASSERT_GE(f.size(), 2u);
    for (std::size_t k = 1; k < f.size(); ++k) {
        EXPECT_LE(std::log2(f[k] / f[k - 1]), 1.0 / 48.0 + 1e-12) << "at " << f[k];
    }
    // At most a quarter octave either side, and never playing longer than a whole stage.
    EXPECT_LE(f.size(), static_cast<std::size_t>(c.perOctave / 2 + 1));
    EXPECT_LE(SweepStimulusSeconds(refined), SweepStimulusSeconds(coarse));
}

const double Q = std::exp2(0.25);

INSTANTIATE_TEST_SUITE_P(
    Resonances, RefiningPlanCases,
    ::testing::Values(
        PlanCase{"Woofer", [](SweepPlan&) {}, 40.0, true, 40.0 / Q, 40.0 * Q, 52},
        PlanCase{"NearTheLowEndIsClipped", [](SweepPlan&) {}, 21.0, true, 20.0, 21.0 * Q, 52},
        // Steps of many periods: the full span would outlast the coarse sweep, so it narrows.
        PlanCase{"LowResonanceNarrowsToFitTheStage", [](SweepPlan&) {}, 23.5, true,
                 23.5 * std::exp2(-0.25 + 3.0 / 104.0), 23.5 * std::exp2(0.25 - 3.0 / 104.0), 52},
        PlanCase{"NearTheTopIsClipped", [](SweepPlan& p) { p.to = 1000.0; }, 950.0, true, 950.0 / Q,
                 1000.0, 52},
        PlanCase{"FinerCoarsePlanKeepsItsSpacing", [](SweepPlan& p) { p.perOctave = 96; }, 100.0,
                 true, 100.0 / Q, 100.0 * Q, 96},
        PlanCase{"BelowThePlan", [](SweepPlan&) {}, 15.0, false, 0, 0, 0},
        PlanCase{"AboveThePlan", [](SweepPlan& p) { p.to = 1000.0; }, 1200.0, false, 0, 0, 0},
        PlanCase{"NotANumber", [](SweepPlan&) {}, NAN, false, 0, 0, 0},
        PlanCase{"InvalidCoarsePlan", [](SweepPlan& p) { p.perOctave = 0; }, 40.0, false, 0, 0, 0}),
    qx_test::CaseName());

// What a card with the response `card(f)` (sense against drive) reads for `z` on R serial `rs`.
std::vector<StepRatio> Read(const std::vector<double>& frequencies,
                            const std::function<Complex(double)>& card,
                            const std::function<Complex(double)>& z, double rs) {
    std::vector<StepRatio> steps;
    for (const double f : frequencies) {
        const Complex zf = z(f);
        const Complex h = std::isinf(zf.real()) ? Complex(0.0) : rs / (rs + zf);
        StepRatio s;
        s.frequency = f;
        s.ratio = {card(f) * (h + Complex(2e-4, -1e-4)), 1e-6};
        steps.push_back(s);
    }
    return steps;
}

// A driver near its resonance: Re, Le and the motional parallel circuit.
Complex Driver(double f) {
    const double w = 2.0 * 3.141592653589793 * f;
    const Complex jw(0.0, w);
    const double res = 30.0, cmes = 3.0e-4,
                 lces = 1.0 / (std::pow(2.0 * 3.141592653589793 * 41.0, 2) * cmes);
    const Complex motional = 1.0 / (1.0 / res + jw * cmes + 1.0 / (jw * lces));
    return Complex(6.0, 0.0) + jw * 0.0005 + motional;
}

struct CardCase {
    std::string name;
    std::function<Complex(double)> card;
    double tolerance;  // relative error of the corrected impedance
};

class InterpolatedStandards : public ::testing::TestWithParam<CardCase> {};

// The standards swept on the 12-per-octave plan correct a 48-per-octave sweep around the
// resonance: the card's response is smooth, so interpolating them costs next to nothing.
TEST_P(InterpolatedStandards, CorrectTheRefiningSweep) {
    const CardCase& c = GetParam();
    const double rs = 100.0;
    SweepPlan coarse;
    SweepPlan refined;
    ASSERT_TRUE(RefiningPlan(coarse, 41.0, refined));
    const std::vector<double> fc = SweepFrequencies(coarse);
    const std::vector<double> ff = SweepFrequencies(refined);
    const auto open = Read(
        fc, c.card, [](double) { return Complex(INFINITY, 0.0); }, rs);
    const auto shorted = Read(
        fc, c.card, [](double) { return Complex(0.0); }, rs);
    const auto load = Read(
        fc, c.card, [](double) { return Complex(10.0); }, rs);
    const auto device = Read(ff, c.card, Driver, rs);
    const auto o = InterpolateStandard(open, device);
    const auto s = InterpolateStandard(shorted, device);
    const auto l = InterpolateStandard(load, device);
    SweepStandards standards;
    standards.seriesResistance = rs;
    standards.open = &o;
    standards.shortCircuit = &s;
    standards.load = &l;
    standards.loadOhms = 10.0;
    const SweepCorrection corrected = CorrectSweep(device, standards);
    ASSERT_EQ(corrected.result, SweepCorrectionResult::Ok) << DescribeSweepCorrection(corrected);
    ASSERT_EQ(corrected.points.size(), ff.size());
    for (const SweepPoint& p : corrected.points) {
        const Complex truth = Driver(p.frequency);
        EXPECT_LT(std::abs(p.z - truth) / std::abs(truth), c.tolerance) << "at " << p.frequency;
    }
}

const double TWO_PI = 2.0 * 3.141592653589793;

INSTANTIATE_TEST_SUITE_P(
    Cards, InterpolatedStandards,
    ::testing::Values(
        CardCase{"Flat", [](double) { return Complex(1.02, 0.01); }, 1e-9},
        // Coupling capacitors at 4 Hz on the inputs: gain and phase change fastest down here.
        CardCase{"CouplingHighPass",
                 [](double f) {
                     const Complex jx(0.0, f / 4.0);
                     return jx / (1.0 + jx);
                 },
                 3e-4},
        // A skew of a fraction of a sample between the inputs: a phase that grows with f.
        CardCase{"InputSkew", [](double f) { return std::polar(0.99, -TWO_PI * f * 2e-6); }, 1e-5}),
    qx_test::CaseName());

TEST(InterpolateStandard, KeepsTheStandardAtItsOwnStepsAndHoldsItsEnds) {
    std::vector<StepRatio> standard(3);
    const double f[] = {100.0, 200.0, 400.0};
    const Complex r[] = {{0.5, 0.1}, {0.7, -0.1}, {0.9, 0.0}};
    for (int k = 0; k < 3; ++k) {
        standard[k].frequency = f[k];
        standard[k].ratio = {r[k], 1e-5 * (k + 1)};
    }
    std::vector<StepRatio> device(6);
    const double at[] = {50.0, 100.0, 200.0 * std::sqrt(2.0), 400.0, 800.0, 141.0};
    for (int k = 0; k < 6; ++k) {
        device[k].frequency = at[k];
    }
    const auto out = InterpolateStandard(standard, device);
    ASSERT_EQ(out.size(), device.size());
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(out[k].frequency, at[k]);
    }
    EXPECT_EQ(out[0].ratio.value, r[0]);  // held below
    EXPECT_EQ(out[1].ratio.value, r[0]);
    EXPECT_NEAR(std::abs(out[2].ratio.value - 0.5 * (r[1] + r[2])), 0.0,
                1e-12);  // half way in log f
    EXPECT_NEAR(out[2].ratio.sigma, 2.5e-5, 1e-15);
    EXPECT_EQ(out[3].ratio.value, r[2]);
    EXPECT_EQ(out[4].ratio.value, r[2]);  // held above
    EXPECT_TRUE(InterpolateStandard({}, device).empty());
}

}  // namespace
