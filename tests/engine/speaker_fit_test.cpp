// Loudspeaker parameters: the fit on exact model curves, on sweeps measured through the
// realistic card (with the added-mass sweep for the mechanical values), and its refusals.
#include "engine/speaker_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/driver_mechanics.h"
#include "engine/sweep_stimulus.h"
#include "tests/engine/speaker_honesty.h"
#include "tests/engine/sweep_bench.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace qx_test;

// The model's curve at the default plan's frequencies.
std::vector<SweepPoint> Curve(const SpeakerParameters& p, double from = 20.0, double to = 20000.0) {
    // Only the range is set, so step density and timing come from the plan's defaults. Each
    // point's third field, its uncertainty, is left at zero because the curve is exact.
    SweepPlan plan;
    plan.from = from;
    plan.to = to;
    std::vector<SweepPoint> points;
    for (const double f : SweepFrequencies(plan)) {
        points.push_back({f, SpeakerImpedance(p, f), 0.0});
    }
    return points;
}

// The ratio is compared with 1, so the tolerance is relative: a value of 50.5 against a truth of
// 50 gives 1.01, which passes at 0.02 and fails at 0.005. The truth must be nonzero, since the
// value is divided by it.
void ExpectRelative(double value, double truth, double tolerance, const char* what) {
    EXPECT_NEAR(value / truth, 1.0, tolerance) << what << " " << value << ", true " << truth;
}

// A named driver whose exact model curve the fit must invert.
struct ModelCase {
    std::string name;
    SpeakerParameters driver;
};

// Makes gtest print only the case's name when a parameter is reported.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

class SpeakerFitModel : public ::testing::TestWithParam<ModelCase> {};

// From a noise-free curve the start values lead the refinement to the driver's own values,
// and the criterion keeps the coil model that made the curve.
TEST_P(SpeakerFitModel, RecoversTheDriver) {
    const ModelCase& c = GetParam();
    // No options are passed, so the fit picks the coil model itself, and the key check below
    // verifies that choice.
    const SpeakerFit fit = FitSpeaker(Curve(c.driver));
    ASSERT_EQ(fit.result, SpeakerFitResult::Ok);
    const SpeakerParameters& p = fit.parameters;
    // One side is wrapped in std::string so EXPECT_EQ compares the text, not two character
    // pointers.
    EXPECT_EQ(CoilModelKey(p.coil), std::string(CoilModelKey(c.driver.coil)));
    ExpectRelative(p.re, c.driver.re, 1e-6, "Re");
    ExpectRelative(p.fs, c.driver.fs, 1e-6, "fs");
    ExpectRelative(p.qms, c.driver.qms, 1e-6, "Qms");
    ExpectRelative(p.qes, c.driver.qes, 1e-6, "Qes");
    ExpectRelative(p.qts, c.driver.qts, 1e-6, "Qts");
    // Pairs of fitted and true coil values. Several drivers are built with Le 0, so these get a
    // relative bound plus a 1e-12 floor instead of ExpectRelative. A true value of 0 then demands
    // nearly 0, and Le 0.5 mH allows 5e-8 H.
    const double coil[][2] = {
        {p.le, c.driver.le},   {p.l2, c.driver.l2},       {p.r2, c.driver.r2},
        {p.krm, c.driver.krm}, {p.erm, c.driver.erm},     {p.kxm, c.driver.kxm},
        {p.exm, c.driver.exm}, {p.fracK, c.driver.fracK}, {p.fracN, c.driver.fracN}};
    for (const auto& pair : coil) {
        EXPECT_NEAR(pair[0], pair[1], 1e-4 * std::abs(pair[1]) + 1e-12) << "coil value";
    }
    // On a noise-free curve the remaining misfit must be close to zero, not just small.
    EXPECT_LT(fit.residual, 1e-6);
}

// Arguments are Re, Le, fs, Qms, Qes, as the driver comments below spell out. The last lambda
// turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Drivers, SpeakerFitModel,
    ::testing::Values(
        ModelCase{"MidWoofer", MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5)},
        ModelCase{"Woofer", MakeSpeakerParameters(5.5, 1.5e-3, 28.0, 6.0, 0.4)},
        ModelCase{"Tweeter", MakeSpeakerParameters(4.0, 0.05e-3, 800.0, 3.0, 0.6)},
        ModelCase{"HighQ", MakeSpeakerParameters(7.0, 0.3e-3, 70.0, 15.0, 1.2)},
        ModelCase{"StrongMotor", MakeSpeakerParameters(3.2, 0.8e-3, 40.0, 4.0, 0.2)},
        // The resonance near the sweep's start: its lower -3 dB point lies below 20 Hz.
        ModelCase{"ResonanceNearStart", MakeSpeakerParameters(6.0, 0.6e-3, 22.0, 4.0, 0.35)},
        // A big voice coil: |Z| at 20 kHz far above the resonance's peak.
        ModelCase{"CoilAboveThePeak", MakeSpeakerParameters(6.0, 3e-3, 45.0, 5.0, 0.5)},
        ModelCase{"Lr2Coil", WithLr2Coil(MakeSpeakerParameters(6.0, 0.0, 45.0, 5.0, 0.5), 0.3e-3,
                                         0.7e-3, 9.0)},
        ModelCase{"PowerLawCoil", WithPowerLawCoil(MakeSpeakerParameters(5.5, 0.0, 30.0, 6.0, 0.4),
                                                   0.004, 0.72, 0.02, 0.66)},
        ModelCase{"FractionalCoil",
                  WithFractionalCoil(MakeSpeakerParameters(6.0, 0.0, 70.0, 4.0, 0.6), 0.03, 0.65)}),
    [](const auto& test) { return test.param.name; });

// seriesOhms is the bench's series resistor, and timing is the sweep's step timing.
struct MeasuredCase {
    std::string name;
    double seriesOhms;
    SweepTiming timing;
};

void PrintTo(const MeasuredCase& c, std::ostream* os) {
    *os << c.name;
}

class SpeakerFitMeasured : public ::testing::TestWithParam<MeasuredCase> {};

// The modelled driver (Re 6, Le 0.5 mH, fs 50 Hz, Qms 5, Qes 0.5, Mms 12 g) measured on the
// realistic card, free and with 10 g added, cone 130 mm: T/S values within 2 %, Vas within 5 %.
TEST_P(SpeakerFitMeasured, ParametersWithinTarget) {
    const MeasuredCase& c = GetParam();
    const double mms = 0.012;
    const double mass = 0.010;
    const double diameter = 0.13;
    const SpeakerParameters driver = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
    // With Mms 12 g and 10 g added, k = sqrt(22/12) ≈ 1.354, so fs drops from 50 to about 36.9 Hz,
    // Qms rises to about 6.77 and Qes to about 0.677.
    const SpeakerParameters loaded = qx_test::WithAddedMass(driver, mms, mass);
    SweepPlan plan;
    plan.timing = c.timing;
    SweepBenchSetup setup;
    setup.seriesOhms = c.seriesOhms;
    setup.card = RealisticSweepCard();
    // The open, short and load standards are measured once and used to correct both the free and
    // the loaded sweep.
    const BenchStandards standards = MeasureStandards(plan, setup);
    const SpeakerFit free = FitSpeaker(MeasureDevice(plan, Speaker(driver), setup, standards));
    // Gives the loaded sweep its own seed, so its noise is not the free sweep's noise repeated.
    setup.seed = 2;
    const SpeakerFit heavy = FitSpeaker(MeasureDevice(plan, Speaker(loaded), setup, standards));
    ASSERT_EQ(free.result, SpeakerFitResult::Ok);
    ASSERT_EQ(heavy.result, SpeakerFitResult::Ok);
    const SpeakerParameters& p = free.parameters;
    ExpectRelative(p.re, driver.re, 0.02, "Re");
    ExpectRelative(p.le, driver.le, 0.02, "Le");
    ExpectRelative(p.fs, driver.fs, 0.02, "fs");
    ExpectRelative(p.qms, driver.qms, 0.02, "Qms");
    ExpectRelative(p.qes, driver.qes, 0.02, "Qes");
    ExpectRelative(p.qts, driver.qts, 0.02, "Qts");
    // The fit's own uncertainty covers its error.
    EXPECT_LE(std::abs(p.fs - driver.fs), 5.0 * free.uncertainty.fs + 1e-9);

    DriverMechanics m;
    // Mechanics come from the two fitted parameter sets alone, with the added mass and cone
    // diameter.
    ASSERT_EQ(DriverMechanicsFromAddedMass(p, heavy.parameters, mass, diameter, m),
              AddedMassResult::Ok);
    DriverMechanics truth;
    // The truth uses the same function on the exact model parameters, so the 2 % bounds below
    // measure only what the sweeps and fits add.
    ASSERT_EQ(DriverMechanicsFromAddedMass(driver, loaded, mass, diameter, truth),
              AddedMassResult::Ok);
    // This confirms the function inverts WithAddedMass: Mms = 0.010 / ((50/36.9)^2 - 1) = 0.010 /
    // (22/12 - 1) = 0.012.
    ExpectRelative(truth.mms, mms, 1e-12, "Mms of the model");
    ExpectRelative(m.mms, truth.mms, 0.02, "Mms");
    ExpectRelative(m.cms, truth.cms, 0.02, "Cms");
    ExpectRelative(m.bl, truth.bl, 0.02, "BL");
    // Vas is looser because it scales with Cms = 1 / ((2 pi fs)^2 Mms), so the errors of fs and
    // Mms add up in it.
    ExpectRelative(m.vas, truth.vas, 0.05, "Vas");
}

// Three benches: the series resistor at 10 and 100 ohm, and the fast timing at 10 ohm.
INSTANTIATE_TEST_SUITE_P(Setups, SpeakerFitMeasured,
                         ::testing::Values(MeasuredCase{"Rs10", 10.0, SweepTiming{}},
                                           MeasuredCase{"Rs100", 100.0, SweepTiming{}},
                                           MeasuredCase{"Rs10Fast", 10.0, FastSweepTiming()}),
                         [](const auto& test) { return test.param.name; });

// The mechanical values of the modelled driver by hand: Mms 12 g, fs 50 Hz, Re 6, Qes 0.5,
// cone 130 mm, air 1.18 kg/m^3 at 343 m/s.
TEST(DriverMechanics, ValuesOfTheModelledDriver) {
    const SpeakerParameters driver = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
    DriverMechanics m;
    // The loaded driver is built from the same Mms and mass, so the function must return exactly
    // the 12 g and 10 g it started from.
    ASSERT_EQ(DriverMechanicsFromAddedMass(driver, qx_test::WithAddedMass(driver, 0.012, 0.010),
                                           0.010, 0.13, m),
              AddedMassResult::Ok);
    EXPECT_NEAR(m.mms, 0.012, 1e-12);
    EXPECT_NEAR(m.cms, 8.4434e-4, 1e-8);  // 1 / ((2 pi 50)^2 0.012)
    EXPECT_NEAR(m.bl, 6.7260, 1e-4);      // sqrt(2 pi 50 x 0.012 x 6 / 0.5)
    EXPECT_NEAR(m.sd, 0.0132732, 1e-7);   // pi 0.13^2 / 4
    EXPECT_NEAR(m.vas, 0.0206506, 1e-6);  // 1.18 x 343^2 x Sd^2 x Cms
    EXPECT_NEAR(m.rms, 0.753982, 1e-6);   // 2 pi 50 x 0.012 / 5
}

// A curve the fit must refuse and the result code it must give.
struct RefusalCase {
    std::string name;
    std::vector<SweepPoint> points;
    SpeakerFitResult expected;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class SpeakerFitRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SpeakerFitRefusal, SaysWhy) {
    // Only the result code is checked; the parameters of a refused fit are not looked at.
    EXPECT_EQ(FitSpeaker(GetParam().points).result, GetParam().expected);
}

// Keeps the model curve's frequencies but replaces every impedance with the same real value, so
// there is no peak to find.
std::vector<SweepPoint> Resistor(double ohms) {
    std::vector<SweepPoint> points = Curve(MakeSpeakerParameters(1.0, 1e-4, 50.0, 5.0, 0.5));
    for (SweepPoint& p : points) {
        p.z = ohms;
    }
    return points;
}

// Swapping two neighbours breaks ascending frequency at one place only. The fit reports that as
// TooFewPoints, not as a separate code.
std::vector<SweepPoint> Descending() {
    std::vector<SweepPoint> points = Curve(MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5));
    std::swap(points[3], points[4]);
    return points;
}

// The refusals: 12 Hz lies below the 20 Hz start, and 900 Hz lies above a sweep ending at 500 Hz.
// A 45..55 Hz span gives too few points, as does an out-of-order curve.
INSTANTIATE_TEST_SUITE_P(
    Curves, SpeakerFitRefusal,
    ::testing::Values(
        RefusalCase{"Resistor", Resistor(8.0), SpeakerFitResult::NoResonance},
        RefusalCase{"ResonanceBelowTheRange",
                    Curve(MakeSpeakerParameters(6.0, 0.5e-3, 12.0, 5.0, 0.5)),
                    SpeakerFitResult::NoResonance},
        RefusalCase{"ResonanceAboveTheRange",
                    Curve(MakeSpeakerParameters(6.0, 0.05e-3, 900.0, 5.0, 0.5), 20.0, 500.0),
                    SpeakerFitResult::NoResonance},
        RefusalCase{"FivePoints",
                    Curve(MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5), 45.0, 55.0),
                    SpeakerFitResult::TooFewPoints},
        RefusalCase{"NotAscending", Descending(), SpeakerFitResult::TooFewPoints}),
    [](const auto& test) { return test.param.name; });

// loadedFs is the loaded driver's resonance against the free driver's 50 Hz. mass is in kg and
// diameter in m.
struct MassCase {
    std::string name;
    double loadedFs;
    double mass;
    double diameter;
    AddedMassResult expected;
};

void PrintTo(const MassCase& c, std::ostream* os) {
    *os << c.name;
}

class AddedMassRefusal : public ::testing::TestWithParam<MassCase> {};

TEST_P(AddedMassRefusal, SaysWhy) {
    const MassCase& c = GetParam();
    const SpeakerParameters free = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
    // Only fs changes between cases; both Q are fixed at 1.2 times the free driver's.
    const SpeakerParameters loaded = MakeSpeakerParameters(6.0, 0.5e-3, c.loadedFs, 6.0, 0.6);
    DriverMechanics m;
    // A sentinel: a refusal must leave the output untouched, and -1 can never be a valid mass.
    m.mms = -1.0;
    EXPECT_EQ(DriverMechanicsFromAddedMass(free, loaded, c.mass, c.diameter, m), c.expected);
    if (c.expected != AddedMassResult::Ok) {
        EXPECT_EQ(m.mms, -1.0);  // left as it was
    }
}

// 40 Hz is a 20 % drop and is accepted. 49.1 Hz is a 1.8 % drop and counts as no shift, the same
// as a rise to 55 Hz. A zero mass, a NaN mass and a zero diameter each have their own code.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AddedMassRefusal,
    ::testing::Values(MassCase{"Shifted", 40.0, 0.01, 0.13, AddedMassResult::Ok},
                      MassCase{"NoShift", 50.0, 0.01, 0.13, AddedMassResult::NoShift},
                      MassCase{"ShiftBelowTwoPercent", 49.1, 0.01, 0.13, AddedMassResult::NoShift},
                      MassCase{"Raised", 55.0, 0.01, 0.13, AddedMassResult::NoShift},
                      MassCase{"NoMass", 40.0, 0.0, 0.13, AddedMassResult::BadMass},
                      MassCase{"MassNotANumber", 40.0, std::nan(""), 0.13,
                               AddedMassResult::BadMass},
                      MassCase{"NoDiameter", 40.0, 0.01, 0.0, AddedMassResult::BadDiameter}),
    [](const auto& test) { return test.param.name; });

}  // namespace

namespace {

// One driver per coil model, taken from HonestyDrivers.
class SpeakerFitHonesty : public ::testing::TestWithParam<qx_test::HonestyDriver> {};

// Over 60 noisy curves (with the stated masses, diameter and box volume off by their
// tolerances) each value's RMS of error / sigma lies within 0.7 .. 1.3: the sigmas neither
// hide errors nor cry wolf.
TEST_P(SpeakerFitHonesty, ErrorsMatchTheirSigma) {
    // 60 runs from seed 11, so the ratios are reproducible from one run to the next.
    const std::vector<qx_test::HonestyRow> rows = qx_test::MeasureHonesty(GetParam(), 60, 11);
    // An empty list means at least one fit or mechanics step refused, so no ratio was produced.
    ASSERT_FALSE(rows.empty()) << "a fit failed";
    for (const qx_test::HonestyRow& row : rows) {
        // For an honest sigma the ratio would be 1. Below 0.7 the sigma overstates the error;
        // above 1.3 it hides it.
        EXPECT_GT(row.rmsRatio, 0.7) << row.name;
        EXPECT_LT(row.rmsRatio, 1.3) << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Coils, SpeakerFitHonesty, ::testing::ValuesIn(qx_test::HonestyDrivers()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
