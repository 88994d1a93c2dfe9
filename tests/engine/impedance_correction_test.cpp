#include "engine/impedance_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>
#include "tests/support/gaussian_noise.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using Complex = std::complex<double>;
constexpr double INF = std::numeric_limits<double>::infinity();

Complex Parallel(Complex a, Complex b) {
    if (std::isinf(a.real())) {
        return b;
    }
    if (std::isinf(b.real())) {
        return a;
    }
    return a * b / (a + b);
}

// What stands between the device and the two measured voltages at one frequency.
struct Faults {
    double frequency = 1000.0;
    double senseGainDb = 0.0;          // sense input against the drive input
    double senseDelayFrames = 0.0;     // sense input late by this much, at 48 kHz
    Complex driveIntoSense{0.0, 0.0};  // crosstalk, as a fraction of the drive
    Complex senseIntoDrive{0.0, 0.0};  // crosstalk, as a fraction of the sense
    double senseInputOhms = INF;       // the card's input resistance on the junction
    double senseInputFarads = 0.0;     // and its capacitance
    Complex leadSeries{0.0, 0.0};      // ohm, in series with the device
    double strayFarads = 0.0;          // across the device's terminals
};

// The ratio sense / drive the card reports for a device `z` (infinite: open leads) in series
// with `rs`.
Complex MeasuredRatio(const Faults& f, double rs, Complex z) {
    const double omega = 2.0 * std::numbers::pi * f.frequency;
    const Complex stray =
        f.strayFarads > 0.0 ? 1.0 / Complex(0.0, omega * f.strayFarads) : Complex(INF, 0.0);
    const Complex input =
        f.senseInputFarads > 0.0
            ? Parallel(f.senseInputOhms, 1.0 / Complex(0.0, omega * f.senseInputFarads))
            : Complex(f.senseInputOhms, 0.0);
    const Complex fixture = f.leadSeries + Parallel(z, stray);
    const Complex rsLoaded = Parallel(rs, input);
    const Complex h = rsLoaded / (rsLoaded + fixture);
    const Complex senseGain = std::pow(10.0, f.senseGainDb / 20.0) *
                              std::polar(1.0, -omega * f.senseDelayFrames / 48000.0);
    const Complex drive = 1.0 + f.senseIntoDrive * h;
    const Complex sense = senseGain * h + f.driveIntoSense;
    return sense / drive;
}

struct Case {
    std::string name;
    Faults faults;
    double seriesResistance;
    bool loadStep;
    double worstError;  // largest |Z - Z_true| / |Z_true| over devices from 0.01 to 100 x Rs
};

class CorrectionRecovers : public ::testing::TestWithParam<Case> {};

// The standards measured through the faults, then devices of every kind from a hundredth to a
// hundred times R serial: what the model covers comes back exactly; without the load step only
// what it cannot know (the input loading, crosstalk from sense into drive) is left.
TEST_P(CorrectionRecovers, DevicesAcrossTheRange) {
    const Case& c = GetParam();
    const double rs = c.seriesResistance;
    ImpedanceCorrection correction(rs);
    correction.SetOpen({MeasuredRatio(c.faults, rs, {INF, 0.0}), 0.0});
    correction.SetShort({MeasuredRatio(c.faults, rs, 0.0), 0.0});
    if (c.loadStep) {
        correction.SetLoad({MeasuredRatio(c.faults, rs, 1.3 * rs), 0.0}, 1.3 * rs);
        ASSERT_EQ(correction.CheckLoad(), LoadCheck::Ok);
    }
    double worst = 0.0;
    for (double scale = 0.01; scale <= 100.0; scale *= 3.1) {
        for (double phase : {-89.9, -45.0, 0.0, 30.0, 89.9}) {
            const Complex z = std::polar(scale * rs, phase * std::numbers::pi / 180.0);
            const CorrectedImpedance out =
                correction.Correct({MeasuredRatio(c.faults, rs, z), 0.0});
            worst = std::max(worst, std::abs(out.z - z) / std::abs(z));
        }
    }
    if (c.worstError == 0.0) {
        EXPECT_LT(worst, 1e-9);
    } else {
        EXPECT_NEAR(worst, c.worstError, 0.1 * c.worstError);
    }
}

Faults CardFaults(double frequency) {
    Faults f;
    f.frequency = frequency;
    f.senseGainDb = 0.3;
    f.senseDelayFrames = 1.37;
    f.driveIntoSense = std::polar(std::pow(10.0, -70.0 / 20.0), 0.4);
    return f;
}

Faults LoadedCard(double frequency) {
    Faults f = CardFaults(frequency);
    f.senseInputOhms = 20000.0;
    f.senseInputFarads = 100e-12;
    return f;
}

Faults Fixture(double frequency) {
    Faults f = LoadedCard(frequency);
    f.leadSeries = {0.05, 2.0 * std::numbers::pi * frequency * 0.4e-6};
    f.strayFarads = 20e-12;
    f.senseIntoDrive = std::polar(std::pow(10.0, -75.0 / 20.0), -1.1);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CorrectionRecovers,
    ::testing::Values(
        Case{"Ideal", Faults{}, 100.0, false, 0.0},
        Case{"GainDelayCrosstalk", CardFaults(500.0), 100.0, false, 0.0},
        Case{"GainDelayCrosstalkHighFrequency", CardFaults(20000.0), 10.0, false, 0.0},
        Case{"GainDelayCrosstalkWithLoad", CardFaults(500.0), 100.0, true, 0.0},
        // 20 kOhm across 100 Ohm: R serial reads 0.5 % high, so does every impedance.
        Case{"InputLoadingWithoutLoadStep", LoadedCard(1000.0), 100.0, false, 0.005},
        Case{"InputLoadingWithLoadStep", LoadedCard(1000.0), 100.0, true, 0.0},
        Case{"InputLoadingHighImpedance", LoadedCard(20000.0), 100000.0, true, 0.0},
        Case{"LeadsStraysBothCrosstalks", Fixture(5000.0), 1000.0, true, 0.0},
        Case{"LeadsStraysBothCrosstalksLowFrequency", Fixture(20.0), 10.0, true, 0.0}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

struct SigmaCase {
    std::string name;
    Complex z;
    bool loadStep;
    double sigmaRatio, sigmaOpen, sigmaShort, sigmaLoad;
};

class CorrectionSigma : public ::testing::TestWithParam<SigmaCase> {};

// Scatter each ratio by its sigma: the corrected impedances scatter as Correct says.
TEST_P(CorrectionSigma, MatchesTheScatterOfItsInputs) {
    const SigmaCase& c = GetParam();
    const double rs = 100.0;
    const Faults faults = Fixture(1000.0);
    const Complex open = MeasuredRatio(faults, rs, {INF, 0.0});
    const Complex shorted = MeasuredRatio(faults, rs, 0.0);
    const Complex load = MeasuredRatio(faults, rs, rs);
    const Complex ratio = MeasuredRatio(faults, rs, c.z);
    ImpedanceCorrection exact(rs);
    exact.SetOpen({open, 0.0});
    exact.SetShort({shorted, 0.0});
    if (c.loadStep) {
        exact.SetLoad({load, 0.0}, rs);
    }
    const Complex reference = exact.Correct({ratio, 0.0}).z;
    qx_test::GaussianNoise noise(7);
    double sum = 0.0;
    double predicted = 0.0;
    const int trials = 4000;
    for (int i = 0; i < trials; ++i) {
        ImpedanceCorrection correction(rs);
        correction.SetOpen({open + c.sigmaOpen * noise.NextComplex(), c.sigmaOpen});
        correction.SetShort({shorted + c.sigmaShort * noise.NextComplex(), c.sigmaShort});
        if (c.loadStep) {
            correction.SetLoad({load + c.sigmaLoad * noise.NextComplex(), c.sigmaLoad}, rs);
        }
        const CorrectedImpedance out =
            correction.Correct({ratio + c.sigmaRatio * noise.NextComplex(), c.sigmaRatio});
        sum += std::norm(out.z - reference);
        predicted += out.sigma * out.sigma;
    }
    EXPECT_NEAR(std::sqrt(sum / predicted), 1.0, 0.06);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, CorrectionSigma,
    ::testing::Values(SigmaCase{"RatioOnly", {80.0, -60.0}, true, 1e-5, 0.0, 0.0, 0.0},
                      SigmaCase{"OpenOnly", {2000.0, 500.0}, true, 0.0, 1e-5, 0.0, 0.0},
                      SigmaCase{"ShortOnly", {0.5, 0.2}, true, 0.0, 0.0, 1e-5, 0.0},
                      SigmaCase{
                          "ShortOnlyLargeDevice", {3000.0, 1000.0}, true, 0.0, 0.0, 1e-5, 0.0},
                      SigmaCase{"LoadOnly", {300.0, 10.0}, true, 0.0, 0.0, 0.0, 1e-5},
                      SigmaCase{"AllWithLoad", {30.0, -300.0}, true, 2e-5, 1e-5, 1e-5, 1e-5},
                      SigmaCase{"AllWithoutLoad", {30.0, 300.0}, false, 2e-5, 1e-5, 1e-5, 0.0},
                      SigmaCase{"NearShort", {0.0, 0.0}, false, 1e-5, 1e-5, 1e-5, 0.0}),
    [](const ::testing::TestParamInfo<SigmaCase>& param) { return param.param.name; });

struct LoadCase {
    std::string name;
    double loadOhms;  // the resistor actually connected; infinite: none
    double loadSigma;
    LoadCheck expected;
};

class CorrectionLoadCheck : public ::testing::TestWithParam<LoadCase> {};

// A load that cannot fix the effective R serial is reported, and the correction goes on with
// the entered R serial.
TEST_P(CorrectionLoadCheck, RefusesLoadsThatReadAsOpenOrShort) {
    const LoadCase& c = GetParam();
    const double rs = 100.0;
    const Faults faults = CardFaults(1000.0);
    ImpedanceCorrection correction(rs);
    correction.SetOpen({MeasuredRatio(faults, rs, {INF, 0.0}), 1e-6});
    correction.SetShort({MeasuredRatio(faults, rs, 0.0), 1e-6});
    correction.SetLoad({MeasuredRatio(faults, rs, {c.loadOhms, 0.0}), c.loadSigma}, 150.0);
    EXPECT_EQ(correction.CheckLoad(), c.expected);
    if (c.expected != LoadCheck::Ok) {
        EXPECT_EQ(correction.EffectiveSeriesResistance(), Complex(rs, 0.0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, CorrectionLoadCheck,
    ::testing::Values(LoadCase{"Usable", 150.0, 1e-6, LoadCheck::Ok},
                      LoadCase{"NothingConnected", INF, 1e-6, LoadCheck::ReadsAsOpen},
                      LoadCase{"FarAboveRSerial", 50000.0, 1e-6, LoadCheck::ReadsAsOpen},
                      LoadCase{"LeadsLeftShorted", 0.0, 1e-6, LoadCheck::ReadsAsShort},
                      LoadCase{"FarBelowRSerial", 0.5, 1e-6, LoadCheck::ReadsAsShort},
                      LoadCase{"DrownedInNoise", 5000.0, 0.01, LoadCheck::ReadsAsOpen}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return param.param.name; });

TEST(CorrectionEdges, OpenRatioReadsInfiniteAndNothingLearntIsIdeal) {
    ImpedanceCorrection correction(50.0);
    EXPECT_EQ(correction.CheckLoad(), LoadCheck::NotLearnt);
    // Nothing learnt: Z = Rs (1 - H) / H.
    const CorrectedImpedance half = correction.Correct({{0.5, 0.0}, 0.0});
    EXPECT_NEAR(std::abs(half.z - Complex(50.0, 0.0)), 0.0, 1e-12);
    correction.SetOpen({{1e-4, 2e-4}, 1e-7});
    const CorrectedImpedance open = correction.Correct({{1e-4, 2e-4}, 1e-7});
    EXPECT_TRUE(std::isinf(open.z.real()));
    EXPECT_TRUE(std::isinf(open.sigma));
}

}  // namespace
