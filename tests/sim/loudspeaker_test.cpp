// The loudspeaker device: its impedance against the driver equation, and the small-signal
// parameters read back from the modelled curve as a bench would read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>

#include "sim/virtual_sound_card.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using Complex = std::complex<double>;

struct DriverCase {
    const char* name;
    Loudspeaker driver;
};

class LoudspeakerTest : public ::testing::TestWithParam<DriverCase> {};

// Re + j w Le + Res / (1 + j Qms (f / fs - fs / f)): the motional branch near resonance.
Complex DriverEquation(const Loudspeaker& d, double fs, double qms, double f) {
    const double res = d.re * d.qms / d.qes;
    return d.re + Complex(0.0, 2.0 * std::numbers::pi * f * d.le) +
           res / Complex(1.0, qms * (f / fs - fs / f));
}

TEST_P(LoudspeakerTest, ModelledCurveFollowsTheDriverEquation) {
    const Loudspeaker& driver = GetParam().driver;
    VirtualSoundCard card(10.0, 48000);
    card.SetDevice(DeviceUnderTest::Speaker(driver));
    const double ratio = std::sqrt((driver.mms + driver.addedMass) / driver.mms);
    for (double f = 10.0; f <= 20e3; f *= std::pow(2.0, 1.0 / 12.0)) {
        SCOPED_TRACE(f);
        const Complex truth = DriverEquation(driver, driver.fs / ratio, driver.qms * ratio, f);
        EXPECT_LT(std::abs(card.PresentedImpedance(f) / truth - 1.0), 1e-5);
    }
}

// Where `g` changes sign between a and b.
double Bisect(const std::function<double(double)>& g, double a, double b) {
    const bool rising = g(a) < 0.0;
    for (int i = 0; i < 200 && b - a > 1e-12 * b; ++i) {
        const double mid = 0.5 * (a + b);
        ((g(mid) < 0.0) == rising ? a : b) = mid;
    }
    return 0.5 * (a + b);
}

struct Reading {
    double fs, qms, qes;
};

// The textbook reading of a free-air impedance curve without Le: fs where the phase crosses 0,
// r0 = |Z(fs)| / Re, f1 and f2 where |Z| = Re sqrt(r0), Qms = fs sqrt(r0) / (f2 - f1),
// Qes = Qms / (r0 - 1).
Reading ReadCurve(const VirtualSoundCard& card, double re) {
    const auto phase = [&](double f) { return std::arg(card.PresentedImpedance(f)); };
    const double fs = Bisect(phase, 1.0, 20e3);
    const double r0 = std::abs(card.PresentedImpedance(fs)) / re;
    const auto level = [&](double f) {
        return std::abs(card.PresentedImpedance(f)) - re * std::sqrt(r0);
    };
    const double f1 = Bisect(level, 1.0, fs), f2 = Bisect(level, fs, 20e3);
    const double qms = fs * std::sqrt(r0) / (f2 - f1);
    return {fs, qms, qms / (r0 - 1.0)};
}

// With the mass added the resonance falls as sqrt(Mms / (Mms + M)), so the two readings give
// Mms = M / ((fs / fs')^2 - 1), and from it Cms, BL and Vas.
TEST_P(LoudspeakerTest, AddedMassReadingGivesTheTrueParameters) {
    Loudspeaker driver = GetParam().driver;
    driver.le = 0.0;
    const double added = driver.addedMass;
    driver.addedMass = 0.0;
    VirtualSoundCard bare(10.0, 48000), weighted(10.0, 48000);
    bare.SetDevice(DeviceUnderTest::Speaker(driver));
    driver.addedMass = added;
    weighted.SetDevice(DeviceUnderTest::Speaker(driver));

    const Reading free = ReadCurve(bare, driver.re);
    const Reading loaded = ReadCurve(weighted, driver.re);
    const double mms = added / (std::pow(free.fs / loaded.fs, 2.0) - 1.0);
    const double omega = 2.0 * std::numbers::pi * free.fs;
    const double cms = 1.0 / (omega * omega * mms);
    const double bl = std::sqrt(omega * mms * driver.re / free.qes);
    const double vas = kAirDensity * kSpeedOfSound * kSpeedOfSound * driver.sd * driver.sd * cms;

    const LoudspeakerTruth truth = TrueParameters(driver);
    const double pairs[][2] = {{free.fs, truth.fs}, {free.qms, truth.qms}, {free.qes, truth.qes},
                               {mms, truth.mms},    {cms, truth.cms},      {bl, truth.bl},
                               {vas, truth.vas}};
    for (const auto& pair : pairs) {
        EXPECT_NEAR(pair[0], pair[1], 1e-5 * pair[1]);
    }
    EXPECT_NEAR(truth.qts, truth.qms * truth.qes / (truth.qms + truth.qes), 1e-12);
    const double ratio = std::sqrt((driver.mms + added) / driver.mms);
    EXPECT_NEAR(loaded.qms, driver.qms * ratio, 1e-5 * loaded.qms);
    EXPECT_NEAR(loaded.qes, driver.qes * ratio, 1e-5 * loaded.qes);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, LoudspeakerTest,
    ::testing::Values(DriverCase{"Woofer", {6.0, 0.5e-3, 50.0, 5.0, 0.5, 12e-3, 10e-3, 130e-4}},
                      DriverCase{"FullRange", {7.2, 60e-6, 120.0, 3.0, 0.8, 2.5e-3, 2e-3, 50e-4}},
                      DriverCase{"Subwoofer",
                                 {3.4, 2.2e-3, 22.0, 8.0, 0.35, 150e-3, 50e-3, 1200e-4}},
                      DriverCase{"Tweeter", {4.8, 30e-6, 900.0, 1.5, 1.2, 0.3e-3, 0.1e-3, 7e-4}}),
    [](const auto& param) { return std::string(param.param.name); });

struct CoilCase {
    const char* name;
    Loudspeaker driver;
    double tolerance;  // largest |Z_model / Z_equation - 1| from 10 Hz to 20 kHz
};

class LossyCoilTest : public ::testing::TestWithParam<CoilCase> {};

// The coil and the box written out independently: Le + L2 R2 / (R2 + j w L2) + Krm w^Erm + j
// Kxm w^Exm, and the box's air (Vb) in parallel with the suspension's compliance, which scales
// fs and both Q by sqrt(1 + Vas / Vb). L2, R2 and the box are exact; the power law is no
// circuit's impedance, and the model's RL ladder holds it to the case's tolerance.
TEST_P(LossyCoilTest, ModelledCurveFollowsTheCoilAndBoxEquation) {
    const Loudspeaker& d = GetParam().driver;
    VirtualSoundCard card(10.0, 48000);
    card.SetDevice(DeviceUnderTest::Speaker(d));
    double k = 1.0;
    if (d.boxVolume > 0.0) {
        const double omega = 2.0 * std::numbers::pi * d.fs;
        const double vas =
            kAirDensity * kSpeedOfSound * kSpeedOfSound * d.sd * d.sd / (omega * omega * d.mms);
        k = std::sqrt(1.0 + vas / d.boxVolume);
    }
    double worst = 0.0;
    for (double f = 10.0; f <= 20e3; f *= std::pow(2.0, 1.0 / 12.0)) {
        const double w = 2.0 * std::numbers::pi * f;
        const Complex jw(0.0, w);
        Complex coil = jw * d.le;
        if (d.l2 > 0.0) {
            coil += jw * d.l2 * d.r2 / (d.r2 + jw * d.l2);
        }
        coil += Complex(d.krm * std::pow(w, d.erm), d.kxm * std::pow(w, d.exm));
        const double res = d.re * d.qms / d.qes;
        const Complex truth =
            d.re + coil + res / Complex(1.0, d.qms * k * (f / (d.fs * k) - d.fs * k / f));
        worst = std::max(worst, std::abs(card.PresentedImpedance(f) / truth - 1.0));
    }
    EXPECT_LT(worst, GetParam().tolerance);
}

Loudspeaker CoilDriver(double l2, double r2, double krm, double erm, double kxm, double exm,
                       double box) {
    Loudspeaker d{6.0, 0.3e-3, 45.0, 5.0, 0.5, 15e-3, 0.0, 150e-4};
    d.l2 = l2;
    d.r2 = r2;
    d.krm = krm;
    d.erm = erm;
    d.kxm = kxm;
    d.exm = exm;
    d.boxVolume = box;
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Coils, LossyCoilTest,
    ::testing::Values(CoilCase{"Lr2", CoilDriver(0.8e-3, 12.0, 0, 0, 0, 0, 0), 1e-5},
                      CoilCase{"Lr2InBox", CoilDriver(0.8e-3, 12.0, 0, 0, 0, 0, 0.02), 1e-5},
                      CoilCase{"SmallBox", CoilDriver(0, 0, 0, 0, 0, 0, 0.004), 1e-5},
                      // A power law whose phase agrees with its slope (Kxm / Krm = tan(n pi / 2)).
                      CoilCase{"PowerLaw", CoilDriver(0, 0, 0.01, 0.7, 0.01963, 0.7, 0), 0.035},
                      CoilCase{"PowerLawInBox", CoilDriver(0, 0, 0.02, 0.6, 0.02753, 0.6, 0.02),
                               0.04}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
