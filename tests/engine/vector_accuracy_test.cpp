// Accuracy of the vector analysis on the analytic card with every fault on: gain and phase
// mismatch with a fractional delay, -70 dB crosstalk, -85 dBFS noise, 20 kOhm || 100 pF on the
// junction (so the load step runs too), DC, 16-bit rounding; 1 s of signal per step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/impedance_values.h"
#include "tests/engine/vector_bench.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using namespace qx_test;

struct Case {
    std::string name;
    double rate;
    double f1, f2;
    Part part;
    double seriesResistance;
    int reverse;
    bool scaled;  // unrounded doubles through ProcessScaled
};

// R serial as a user picks it: the decade of the part's impedance at the first tone, from
// 10 ohm (line outputs do not drive less) to 100 kOhm.
double SeriesResistanceFor(double magnitude) {
    return std::clamp(std::pow(10.0, std::round(std::log10(magnitude))), 10.0, 100000.0);
}

std::string Token(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    std::string s(text);
    std::replace(s.begin(), s.end(), '.', 'p');
    std::replace(s.begin(), s.end(), '-', 'm');
    std::replace(s.begin(), s.end(), '+', '_');
    return s;
}

// |Z| from 1 ohm to 100 kOhm, D 0.001, 1 and 1000, series and parallel, C and L, tones from
// 20 Hz to 20 kHz at 44.1 to 192 kHz; some rows with the channels swapped, some as doubles.
std::vector<Case> GridCases() {
    struct Tones {
        double rate, f1, f2;
    };
    const Tones tones[] = {{44100.0, 20.0, 100.0},     {48000.0, 100.0, 500.0},
                           {96000.0, 1000.0, 3000.0},  {192000.0, 4000.0, 20000.0},
                           {48000.0, 2000.0, 20000.0}, {44100.0, 300.0, 7000.0}};
    const double dissipations[] = {0.001, 1.0, 1000.0};
    std::vector<Case> cases;
    int index = 0;
    for (double magnitude = 1.0; magnitude <= 100000.0; magnitude *= 10.0) {
        for (const double d : dissipations) {
            for (int variant = 0; variant < 2; ++variant, ++index) {
                const Tones& t = tones[index % 6];
                const bool parallel = variant == 1;
                const bool capacitive = (index / 2) % 2 == 0;
                Case c;
                c.rate = t.rate;
                c.f1 = t.f1;
                c.f2 = t.f2;
                c.part = Part::WithDissipation(magnitude, d, t.f1, capacitive, parallel);
                c.seriesResistance = SeriesResistanceFor(magnitude);
                c.reverse = index % 3 == 2 ? 1 : 0;
                c.scaled = index % 4 == 3;
                c.name = "Z" + Token(magnitude) + "_D" + Token(d) + (parallel ? "_Par" : "_Ser") +
                         (capacitive ? "C" : "L") + "_" + Token(t.f1) + "Hz_" + Token(t.rate) +
                         (c.reverse != 0 ? "_Rev" : "") + (c.scaled ? "_Scaled" : "");
                cases.push_back(c);
            }
        }
    }
    return cases;
}

class VectorAccuracy : public ::testing::TestWithParam<Case> {};

TEST_P(VectorAccuracy, WithinFiveHundredthsOfAPercentAtBothTones) {
    const Case& c = GetParam();
    BenchSetup s;
    s.sampleRate = c.rate;
    s.f1 = c.f1;
    s.f2 = c.f2;
    s.blockFrames = static_cast<int>(c.rate / 4.0);  // four blocks a second
    s.seriesResistance = c.seriesResistance;
    s.faults = RealisticCard();
    s.faults.quantize = !c.scaled;
    s.reverse = c.reverse;
    s.scaled = c.scaled;
    VectorBench bench(s);
    ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
    bench.Calibrate(4, true);
    const std::vector<VectorReading> readings = bench.Blocks(c.part, MODE_MEASURE_2, 4);
    const VectorReading& last = readings.back();
    EXPECT_EQ(last.open, CalibrationState::Settled);
    EXPECT_EQ(last.shortCircuit, CalibrationState::Settled);
    EXPECT_EQ(last.load, CalibrationState::Settled);
    EXPECT_EQ(last.loadCheck, LoadCheck::Ok);
    int shown = 0;
    double worst[2] = {0.0, 0.0};
    double sigma[2] = {0.0, 0.0};
    for (const VectorReading& r : readings) {
        ASSERT_TRUE(r.valid);
        if (r.settling) {
            continue;
        }
        ++shown;
        for (int k = 0; k < 2; ++k) {
            const double error = bench.RelativeError(r, c.part, k);
            EXPECT_LE(error, 5e-4) << "tone " << k << " at " << bench.Frequency(k) << " Hz";
            // The error lies within what the reading says of itself, give or take.
            EXPECT_LE(error,
                      5.0 * r.tones[k].uncertainty / std::abs(c.part.Impedance(bench.Frequency(k))))
                << "tone " << k;
            worst[k] = std::max(worst[k], error);
            sigma[k] = r.tones[k].uncertainty / std::abs(c.part.Impedance(bench.Frequency(k)));
        }
    }
    EXPECT_GE(shown, 2);
    std::printf("| %-26s | %6g | %6g | %9.5f | %9.5f | %6g | %9.5f | %9.5f |\n",
                c.part.Describe().c_str(), c.seriesResistance, c.f1, 100.0 * worst[0],
                100.0 * sigma[0], c.f2, 100.0 * worst[1], 100.0 * sigma[1]);
}

INSTANTIATE_TEST_SUITE_P(Grid, VectorAccuracy, ::testing::ValuesIn(GridCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

// The ESR of an electrolytic: 47 uF with 0.2 ohm at 1 kHz (|Z| 3.4 ohm, D 0.06).
TEST(VectorComponentValues, EsrOfAnElectrolyticWithinHalfAPercent) {
    BenchSetup s;
    s.sampleRate = 48000.0;
    s.f1 = 1000.0;
    s.f2 = 3000.0;
    s.blockFrames = 12000;
    s.seriesResistance = 10.0;
    s.faults = RealisticCard();
    VectorBench bench(s);
    ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
    bench.Calibrate(4, true);
    const Part capacitor = Part::SeriesRC(0.2, 47e-6);
    const std::vector<VectorReading> readings = bench.Blocks(capacitor, MODE_MEASURE_2, 4);
    const VectorReading& r = readings.back();
    ASSERT_TRUE(r.valid);
    ASSERT_FALSE(r.settling);
    const ImpedanceValues v = DeriveImpedanceValues(r.tones[0].z, 1000.0);
    EXPECT_NEAR(v.series.resistance, 0.2, 0.2 * 0.005);
    EXPECT_NEAR(v.series.capacitance, 47e-6, 47e-6 * 5e-4);
    std::printf("ESR %.5f ohm (0.2), Cs %.4f uF (47), +-%.5f ohm\n", v.series.resistance,
                v.series.capacitance * 1e6, r.tones[0].uncertainty);
}

struct HonestyCase {
    std::string name;
    double noiseDbfs;
    Part part;
    double seriesResistance;
    bool load;
};

class VectorUncertainty : public ::testing::TestWithParam<HonestyCase> {};

// Over many runs, the true error lies within three of the reading's sigmas almost always, and
// its RMS is about one sigma: the figure neither hides errors nor pads them.
TEST_P(VectorUncertainty, IsHonest) {
    const HonestyCase& c = GetParam();
    double sumSquares = 0.0;
    int inside = 0;
    int readings = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        BenchSetup s;
        s.blockFrames = 8820;
        s.seriesResistance = c.seriesResistance;
        s.faults = RealisticCard();
        s.faults.noiseDbfs = c.noiseDbfs;
        if (!c.load) {
            s.faults.senseInputOhms = INFINITE_OHMS;
            s.faults.senseInputFarads = 0.0;
        }
        s.seed = seed;
        VectorBench bench(s);
        ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
        bench.Calibrate(3, c.load);
        for (const VectorReading& r : bench.Blocks(c.part, MODE_MEASURE_2, 5)) {
            if (!r.valid || r.settling) {
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                const double error = std::abs(r.tones[k].z - c.part.Impedance(bench.Frequency(k)));
                const double score = error / r.tones[k].uncertainty;
                sumSquares += score * score;
                inside += score <= 3.0 ? 1 : 0;
                ++readings;
            }
        }
    }
    ASSERT_GT(readings, 60);
    const double rms = std::sqrt(sumSquares / readings);
    std::printf("%-22s %3d readings: %5.1f %% within 3 sigma, RMS error / sigma %.2f\n",
                c.name.c_str(), readings, 100.0 * inside / readings, rms);
    EXPECT_GE(static_cast<double>(inside) / readings, 0.95);
    EXPECT_GT(rms, 0.5);
    EXPECT_LT(rms, 1.6);
}

INSTANTIATE_TEST_SUITE_P(
    Noise, VectorUncertainty,
    ::testing::Values(
        HonestyCase{"QuietNearRSerial", -85.0, Part::SeriesRL(30.0, 0.05), 100.0, true},
        HonestyCase{"NoisyNearRSerial", -55.0, Part::SeriesRL(30.0, 0.05), 100.0, true},
        HonestyCase{"NoisyHighImpedance", -55.0, Part::SeriesRC(50.0, 1e-6), 100.0, false},
        HonestyCase{"NoisyNearShort", -55.0, Part::SeriesRL(0.5, 1e-4), 10.0, false},
        HonestyCase{"LoudNoiseLowImpedance", -40.0, Part::Resistor(4.7), 10.0, true}),
    [](const ::testing::TestParamInfo<HonestyCase>& param) { return param.param.name; });

// A short step of many blocks leaves a smaller error than one of two: the average keeps every
// block. Seen on a near-short, where the short's error counts fully, averaged over many
// readings so that the step's error stands out.
TEST(VectorCalibrationAverage, LongerStepGivesBetterCorrection) {
    const Part nearShort = Part::Resistor(1.0);
    double sumSquares[2] = {0.0, 0.0};
    const int stepBlocks[2] = {2, 16};
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        for (int i = 0; i < 2; ++i) {
            BenchSetup s;
            s.blockFrames = 4410;
            s.faults = RealisticCard();
            s.faults.senseInputOhms = INFINITE_OHMS;
            s.faults.senseInputFarads = 0.0;
            s.faults.noiseDbfs = -55.0;
            s.seed = seed;
            VectorBench bench(s);
            ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
            bench.Blocks(Part::Open(), MODE_CAL_OPEN, 4);
            bench.Blocks(Part::Short(), MODE_CAL_SHORT, stepBlocks[i] + 1);
            std::complex<double> sum = 0.0;
            int count = 0;
            for (const VectorReading& r : bench.Blocks(nearShort, MODE_MEASURE_2, 41)) {
                if (r.valid && !r.settling) {
                    sum += r.tones[0].z;
                    ++count;
                }
            }
            ASSERT_GT(count, 30);
            sumSquares[i] += std::norm(sum / static_cast<double>(count) - 1.0);
        }
    }
    // Expected about 2.4; a step that kept only its last block would give 1.
    EXPECT_GT(std::sqrt(sumSquares[0] / sumSquares[1]), 1.6);
}

// A block with far more noise than the others counts for little in the step's average.
TEST(VectorCalibrationAverage, NoisyBlockCountsLess) {
    std::complex<double> z[2];
    double sigma = 0.0;
    for (int noisy = 0; noisy < 2; ++noisy) {
        BenchSetup s;
        s.faults = RealisticCard();
        s.faults.senseInputOhms = INFINITE_OHMS;
        s.faults.senseInputFarads = 0.0;
        VectorBench bench(s);
        ASSERT_EQ(bench.configured, VectorSetupResult::Ok);
        bench.Blocks(Part::Open(), MODE_CAL_OPEN, 3);
        bench.Blocks(Part::Short(), MODE_CAL_SHORT, 2);
        bench.card.SetNoise(noisy != 0 ? -40.0 : -85.0);
        const VectorReading burst = bench.Block(Part::Short(), MODE_CAL_SHORT);
        EXPECT_FALSE(burst.settling);  // noise, not a transient
        bench.card.SetNoise(-85.0);
        bench.Blocks(Part::Short(), MODE_CAL_SHORT, 2);
        const VectorReading r = bench.Blocks(Part::Resistor(1.0), MODE_MEASURE_2, 2).back();
        z[noisy] = r.tones[0].z;
        sigma = r.tones[0].uncertainty;
    }
    // Weighted equally, the burst would move the short by about 40 of the quiet sigmas.
    EXPECT_LT(std::abs(z[1] - z[0]), 2.0 * sigma);
}

}  // namespace
