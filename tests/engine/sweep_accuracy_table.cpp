// Prints the time/accuracy trade-off of the sweep's step timing on the realistic modelled card:
// seconds of sound per stage, and the worst errors of plain parts and loudspeakers after open,
// short and load correction; then the loudspeaker parameters of the modelled driver from its
// free and added-mass sweeps. Run by hand; nothing is asserted.
//   build/tests/engine/qx_sweep_accuracy_table [seeds]
//   build/tests/engine/qx_sweep_accuracy_table clock   (the clock table alone)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "engine/driver_mechanics.h"
#include "engine/speaker_fit.h"
#include "engine/sweep_stimulus.h"
#include "tests/engine/speaker_honesty.h"
#include "tests/engine/sweep_bench.h"

namespace {

using namespace qx_test;

// resonance > 0 marks a loudspeaker and decides how its points are classed in Add. seriesOhms is
// the bench resistor used to measure it.
struct Device {
    std::string name;
    RationalImpedance z;
    double seriesOhms;
    double resonance = 0.0;  // Hz, loudspeakers only
};

// Each plain part is put on a series resistor near its own |Z|, for example 10 kohm on 1 kohm.
// Each driver gets 10 or 100 ohm.
std::vector<Device> Devices() {
    const SpeakerParameters midwoofer = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
    const SpeakerParameters woofer = MakeSpeakerParameters(5.5, 1.5e-3, 28.0, 6.0, 0.4);
    const SpeakerParameters tweeter = MakeSpeakerParameters(4.0, 0.05e-3, 800.0, 3.0, 0.6);
    return {
        {"R 1", Resistor(1.0), 10.0},
        {"R 100", Resistor(100.0), 100.0},
        {"R 10k", Resistor(1e4), 1000.0},
        {"R 100k", Resistor(1e5), 10000.0},
        {"0.5 + 1 mH", SeriesRL(0.5, 1e-3), 10.0},
        {"10 + 100 mH", SeriesRL(10.0, 0.1), 100.0},
        {"1 uF + 0.05", SeriesRC(0.05, 1e-6), 100.0},
        {"10 uF + 0.02", SeriesRC(0.02, 10e-6), 10.0},
        {"10k || 10 nF", ParallelRC(1e4, 10e-9), 1000.0},
        {"driver 50 Hz, Rs 10", Speaker(midwoofer), 10.0, 50.0},
        {"driver 50 Hz, Rs 100", Speaker(midwoofer), 100.0, 50.0},
        {"woofer 28 Hz, Rs 100", Speaker(woofer), 100.0, 28.0},
        {"tweeter 800 Hz, Rs 10", Speaker(tweeter), 10.0, 800.0},
    };
}

// Timings with an empty name are printed by their numbers only.
struct Row {
    const char* name;
    SweepTiming timing;
};

// Worst errors, as percentages, by class of point.
struct Summary {
    double plain30 = 0.0;   // plain parts, 1/30 <= |Z| / Rs <= 30
    double plain100 = 0.0;  // plain parts, 1/100 <= |Z| / Rs <= 100
    double plainAll = 0.0;
    double resonance[2] = {};   // loudspeakers within an octave of fs, R serial 10 / 100 ohm
    double driverRest[2] = {};  // loudspeakers elsewhere
    double sigmas = 0.0;        // largest |error| / uncertainty
};

// Error is in percent of |Z_true|, and x is |Z_true| / Rs. For 1 uF + 0.05 ohm on 100 ohm at 20
// Hz, |Z| ≈ 7958 ohm and x ≈ 79.6, so the point counts in plain100 and plainAll but not in
// plain30.
void Add(Summary& s, const Device& d, const std::vector<SweepPoint>& points) {
    for (const SweepPoint& p : points) {
        const std::complex<double> truth = d.z.At(p.frequency);
        const double error = 100.0 * std::abs(p.z - truth) / std::abs(truth);
        const double x = std::abs(truth) / d.seriesOhms;
        // Taken over every point, drivers included.
        s.sigmas = std::max(s.sigmas, std::abs(p.z - truth) / p.uncertainty);
        if (d.resonance > 0.0) {
            // An octave on each side of fs: for 50 Hz that is 25 to 100 Hz.
            const bool near = p.frequency >= d.resonance / 2.0 && p.frequency <= 2.0 * d.resonance;
            // Index 1 holds the 100 ohm benches and index 0 the 10 ohm ones. A driver's points
            // never reach the plain-part classes, because of the continue below.
            double& worst = (near ? s.resonance : s.driverRest)[d.seriesOhms > 10.0 ? 1 : 0];
            worst = std::max(worst, error);
            continue;
        }
        s.plainAll = std::max(s.plainAll, error);
        if (x >= 0.01 && x <= 100.0) {
            s.plain100 = std::max(s.plain100, error);
        }
        if (x >= 1.0 / 30.0 && x <= 30.0) {
            s.plain30 = std::max(s.plain30, error);
        }
    }
}

// The modelled driver (Re 6, Le 0.5 mH, fs 50 Hz, Qms 5, Qes 0.5, Mms 12 g; 10 g added, cone
// 130 mm): each fitted value and its error.
void PrintDriverTable() {
    // Same driver and added mass as the measured test, so this table shows the errors that test
    // bounds.
    const double mms = 0.012;
    const double mass = 0.010;
    const double diameter = 0.13;
    const SpeakerParameters driver = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
    const SpeakerParameters loaded = qx_test::WithAddedMass(driver, mms, mass);
    DriverMechanics truth;
    // Its result is not checked; the truth comes from exact model parameters.
    DriverMechanicsFromAddedMass(driver, loaded, mass, diameter, truth);
    std::printf("\nModelled driver, free and with 10 g added; errors in %%.\n\n");
    std::printf("| setup | Re | Le | fs | Qms | Qes | Qts | Mms | Cms | BL | Vas |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    // A signed error in percent: 50.5 against 50 prints +1.000.
    auto error = [](double value, double truthValue) { return 100.0 * (value / truthValue - 1.0); };
    const struct {
        const char* name;
        double seriesOhms;
        SweepTiming timing;
    } setups[] = {{"Rs 10, default", 10.0, SweepTiming{}},
                  {"Rs 100, default", 100.0, SweepTiming{}},
                  {"Rs 10, fast", 10.0, FastSweepTiming()},
                  {"Rs 100, fast", 100.0, FastSweepTiming()}};
    for (const auto& setup : setups) {
        SweepPlan plan;
        plan.timing = setup.timing;
        SweepBenchSetup bench;
        bench.seriesOhms = setup.seriesOhms;
        bench.card = RealisticSweepCard();
        // Standards are measured once per setup and shared by its free and loaded sweeps.
        const BenchStandards standards = MeasureStandards(plan, bench);
        const SpeakerFit free = FitSpeaker(MeasureDevice(plan, Speaker(driver), bench, standards));
        // Gives the loaded sweep its own seed, so its noise is not the free sweep's noise
        // repeated.
        bench.seed = 2;
        const SpeakerFit heavy = FitSpeaker(MeasureDevice(plan, Speaker(loaded), bench, standards));
        DriverMechanics m;
        // A refused fit or mechanics step prints one "no fit" row and moves on to the next setup.
        if (free.result != SpeakerFitResult::Ok || heavy.result != SpeakerFitResult::Ok ||
            DriverMechanicsFromAddedMass(free.parameters, heavy.parameters, mass, diameter, m) !=
                AddedMassResult::Ok) {
            std::printf("| %s | no fit |\n", setup.name);
            continue;
        }
        const SpeakerParameters& p = free.parameters;
        std::printf(
            "| %s | %+.3f | %+.3f | %+.3f | %+.3f | %+.3f | %+.3f | %+.3f | %+.3f | %+.3f | %+.3f "
            "|\n",
            setup.name, error(p.re, driver.re), error(p.le, driver.le), error(p.fs, driver.fs),
            error(p.qms, driver.qms), error(p.qes, driver.qes), error(p.qts, driver.qts),
            error(m.mms, truth.mms), error(m.cms, truth.cms), error(m.bl, truth.bl),
            error(m.vas, truth.vas));
    }
}

// The worst errors with the inputs' clock off the output's, default timing.
void PrintClockTable() {
    std::printf("\nInputs' clock off the output's; worst error in %% (fs/2..2fs for drivers).\n\n");
    std::printf(
        "| clock ppm | plain parts, |Z|/Rs 1/30..30 | driver near resonance, Rs 10 / 100 "
        "| driver elsewhere, Rs 10 / 100 |\n|---|---|---|---|\n");
    const std::vector<Device> devices = Devices();
    for (const double ppm : {-300.0, -100.0, 0.0, 100.0, 300.0}) {
        SweepPlan plan;
        Summary s;
        // Cached by series resistance, so each Rs is measured once per clock setting and shared by
        // the devices on it.
        std::map<double, BenchStandards> standards;
        // If any measurement throws, that clock setting's row reports the message and its partial
        // results are dropped.
        try {
            for (const Device& d : devices) {
                SweepBenchSetup setup;
                setup.seriesOhms = d.seriesOhms;
                setup.card = RealisticSweepCard();
                setup.card.clockPpm = ppm;
                if (standards.count(d.seriesOhms) == 0) {
                    standards[d.seriesOhms] = MeasureStandards(plan, setup);
                }
                Add(s, d, MeasureDevice(plan, d.z, setup, standards[d.seriesOhms]));
            }
        } catch (const std::exception& e) {
            std::printf("| %+.0f | refused: %s | | |\n", ppm, e.what());
            continue;
        }
        std::printf("| %+.0f | %.3f | %.3f / %.3f | %.3f / %.3f |\n", ppm, s.plain30,
                    s.resonance[0], s.resonance[1], s.driverRest[0], s.driverRest[1]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The single word "clock" prints only the clock table and exits.
    if (argc > 1 && std::string(argv[1]) == "clock") {
        PrintClockTable();
        return 0;
    }
    // Any other argument is read as the seed count. Non-numbers give 0, which is raised to 1; with
    // no argument the count is 2.
    const int seeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    // SweepTiming's fields are settle periods, settle seconds, window periods and window seconds,
    // in that order. For example, {6.0, 0.005, 2.0, 0.020} prints as "6/5, 2/20".
    const Row rows[] = {
        {"fast", FastSweepTiming()},    {"", {4.0, 0.005, 2.0, 0.020}},
        {"", {6.0, 0.005, 2.0, 0.020}}, {"default", SweepTiming{}},
        {"", {8.0, 0.005, 4.0, 0.020}}, {"", {12.0, 0.005, 4.0, 0.030}},
    };
    std::printf(
        "Realistic card: 0.5 dB / 0.37 frame mismatch, -70 dB crosstalk, -85 dBFS noise,\n"
        "20 kohm inputs, 16 bit; open, short and load (R serial) sweeps; %d seed(s).\n"
        "Worst |Z - Z_true| / |Z_true| in %%, over every point of 20 Hz .. 20 kHz, 12/oct.\n\n",
        seeds);
    std::printf(
        "| timing (settle per/ms, window per/ms) | s/stage | plain, |Z|/Rs 1/30..30 | "
        "plain, 1/100..100 | plain, all | driver, fs/2..2fs, Rs 10 / 100 | driver, rest, Rs 10 / "
        "100 | max err/sigma |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const std::vector<Device> devices = Devices();
    for (const Row& row : rows) {
        SweepPlan plan;
        plan.timing = row.timing;
        Summary s;
        // The summary collects the worst error across all seeds, while standards are measured
        // again for each seed because the map lives inside this loop.
        for (int seed = 1; seed <= seeds; ++seed) {
            std::map<double, BenchStandards> standards;
            for (const Device& d : devices) {
                SweepBenchSetup setup;
                setup.seriesOhms = d.seriesOhms;
                setup.card = RealisticSweepCard();
                setup.seed = static_cast<std::uint32_t>(seed);
                if (standards.count(d.seriesOhms) == 0) {
                    standards[d.seriesOhms] = MeasureStandards(plan, setup);
                }
                Add(s, d, MeasureDevice(plan, d.z, setup, standards[d.seriesOhms]));
            }
        }
        const SweepTiming& t = row.timing;
        std::printf(
            "| %s %.0f/%.0f, %.0f/%.0f | %.2f | %.3f | %.3f | %.3f | %.3f / %.3f | %.3f / %.3f "
            "| %.1f |\n",
            row.name, t.settlePeriods, 1e3 * t.settleSeconds, t.windowPeriods,
            1e3 * t.windowSeconds, SweepStimulusSeconds(plan), s.plain30, s.plain100, s.plainAll,
            s.resonance[0], s.resonance[1], s.driverRest[0], s.driverRest[1], s.sigmas);
    }
    // The driver and clock tables follow the timing table on every run that is not "clock".
    PrintDriverTable();
    PrintClockTable();
    return 0;
}
