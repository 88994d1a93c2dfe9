// Prints how the loudspeaker fit holds on modelled drivers with lossy voice coils, measured on
// the realistic modelled card with the default timing: each driver's values and their errors,
// the coil model auto kept, and Mms, BL, Vas by each Vas method; then how honest the sigmas
// are (RMS of error / sigma over many noisy curves). Run by hand; nothing is asserted.
//   build/tests/engine/qx_speaker_accuracy_table [honesty runs]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "engine/driver_mechanics.h"
#include "engine/speaker_fit.h"
#include "tests/engine/speaker_honesty.h"
#include "tests/engine/sweep_bench.h"

namespace {

using namespace qx_test;

// One modelled driver: free holds its parameters with the coil model; mms and diameter are the
// true values the truths and errors are based on.
struct Driver {
    const char* name;
    SpeakerParameters free;  // with its coil
    double mms;              // kg
    double diameter;         // m
    double seriesOhms;
    double fromHz;  // the sweep's start: 10 Hz for the subwoofer, else the default
};

// A power law near the LR-2 coil at 1 kHz: the same resistance and reactance there.
SpeakerParameters PowerLawLike(const SpeakerParameters& lr2, double erm, double exm) {
    // The resistance and reactance at 1 kHz (w ≈ 6283.2) are each divided by w raised to their own
    // exponent. A coefficient times w to that exponent then gives back the LR-2 values at 1 kHz,
    // while the two coils differ away from it.
    const std::complex<double> z = CoilImpedance(lr2, 1000.0);
    const double w = 2.0 * std::numbers::pi * 1000.0;
    return WithPowerLawCoil(lr2, z.real() / std::pow(w, erm), erm, z.imag() / std::pow(w, exm),
                            exm);
}

// Each base driver appears twice, first with its LR-2 coil and then with the power-law coil with
// exponents 0.75 and 0.68, giving eight rows.
std::vector<Driver> Drivers() {
    const struct {
        const char* name;
        SpeakerParameters lr2;
        double mms, diameter, rs, from;
    } base[] = {
        {"woofer 32 Hz",
         WithLr2Coil(MakeSpeakerParameters(5.6, 0.0, 32.0, 4.5, 0.38), 0.6e-3, 1.6e-3, 9.0), 0.045,
         0.205, 10.0, 20.0},
        {"midrange 75 Hz",
         WithLr2Coil(MakeSpeakerParameters(3.4, 0.0, 75.0, 3.2, 0.55), 0.15e-3, 0.3e-3, 4.0), 0.008,
         0.104, 10.0, 20.0},
        {"subwoofer 20 Hz",
         WithLr2Coil(MakeSpeakerParameters(3.6, 0.0, 20.0, 6.0, 0.42), 1.5e-3, 3.0e-3, 6.0), 0.18,
         0.374, 10.0, 10.0},
        {"full-range 100 Hz",
         WithLr2Coil(MakeSpeakerParameters(7.2, 0.0, 100.0, 3.5, 0.7), 0.08e-3, 0.15e-3, 10.0),
         0.003, 0.08, 10.0, 20.0},
    };
    std::vector<Driver> drivers;
    for (const auto& b : base) {
        drivers.push_back({b.name, b.lr2, b.mms, b.diameter, b.rs, b.from});
        drivers.push_back(
            {b.name, PowerLawLike(b.lr2, 0.75, 0.68), b.mms, b.diameter, b.rs, b.from});
    }
    return drivers;
}

// A signed error in percent: 5.1 against a truth of 5.0 gives +2.0.
double Error(double value, double truth) {
    return 100.0 * (value / truth - 1.0);
}

void PrintAccuracy() {
    std::printf(
        "Realistic card, default timing, R serial 10 ohm, 20 Hz (the subwoofer 10 Hz) .. 20 kHz "
        "at 12/oct; coil auto. Errors in %%.\n\n");
    std::printf(
        "| driver | coil | kept | residual %% | Re | fs | Qms | Qes | Qts | Mms / BL / Vas, one "
        "mass | two masses | sealed box |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Driver& d : Drivers()) {
        SweepPlan plan;
        plan.from = d.fromHz;
        SweepBenchSetup bench;
        bench.seriesOhms = d.seriesOhms;
        bench.card = RealisticSweepCard();
        // The standards are measured again for each driver, with that driver's plan and bench.
        const BenchStandards standards = MeasureStandards(plan, bench);
        const SpeakerParameters& p = d.free;
        const DriverTruth truth = TruthOf(p, d.mms, d.diameter);
        const double bl = truth.bl, vas = truth.vas;
        const double mass1 = truth.mass1, mass2 = truth.mass2, volume = truth.volume;
        // The seed is raised before each of the four measurements, so each curve gets its own
        // noise: seeds 11 to 14 for every driver.
        std::uint32_t seed = 10;
        auto measure = [&](const SpeakerParameters& q, const SpeakerFitOptions& options) {
            bench.seed = ++seed;
            return FitSpeaker(MeasureDevice(plan, Speaker(q), bench, standards), options);
        };
        const SpeakerFit free = measure(p, {});
        // The loaded and boxed fits reuse the coil model the free fit picked, with the automatic
        // choice off, so all four fits share one model.
        SpeakerFitOptions same;
        same.autoCoil = false;
        same.coil = free.parameters.coil;
        const SpeakerFit heavy1 = measure(truth.loaded1, same);
        const SpeakerFit heavy2 = measure(truth.loaded2, same);
        const SpeakerFit boxed = measure(truth.boxed, same);
        // All four measurements have already run; a failed free fit only cuts the row short.
        if (free.result != SpeakerFitResult::Ok) {
            std::printf("| %s | %s | no fit: %s |\n", d.name, CoilModelKey(p.coil),
                        SpeakerFitResultText(free.result));
            continue;
        }
        const SpeakerParameters& q = free.parameters;
        std::printf("| %s | %s | %s | %.3f | %+.3f | %+.3f | %+.3f | %+.3f | %+.3f |", d.name,
                    CoilModelKey(p.coil), CoilModelKey(q.coil), 100.0 * free.residual,
                    Error(q.re, p.re), Error(q.fs, p.fs), Error(q.qms, p.qms), Error(q.qes, p.qes),
                    Error(q.qts, p.qts));
        // A zero tolerance, since the true diameter, masses and volume are known exactly here.
        const Toleranced diameter{d.diameter, 0.0};
        const MechanicsFit methods[] = {
            MechanicsByAddedMass(free, heavy1, {mass1, 0.0}, diameter),
            MechanicsByTwoMasses(free, heavy1, {mass1, 0.0}, heavy2, {mass2, 0.0}, diameter),
            MechanicsBySealedBox(free, boxed, {volume, 0.0}, diameter)};
        // A method that fails prints its result text in its cell, and the row goes on with the
        // next method.
        for (const MechanicsFit& m : methods) {
            if (m.result != AddedMassResult::Ok) {
                std::printf(" %s |", AddedMassResultText(m.result));
                continue;
            }
            std::printf(" %+.3f / %+.3f / %+.3f |", Error(m.values.mms, d.mms),
                        Error(m.values.bl, bl), Error(m.values.vas, vas));
        }
        std::printf("\n");
    }
}

void PrintHonesty(int runs) {
    std::printf(
        "\nRMS of (error / sigma) over %d noisy curves per driver (1 is honest); the stated "
        "masses,\ndiameter and box volume are off by their tolerance in each run.\n\n",
        runs);
    std::printf("| value | plain | lr2 | wright | leach |\n|---|---|---|---|---|\n");
    std::vector<std::vector<HonestyRow>> columns;
    for (const HonestyDriver& d : HonestyDrivers()) {
        // Seed 11 is passed for every honesty driver, which gives one column each.
        columns.push_back(MeasureHonesty(d, runs, 11));
    }
    // The union of row names across columns, in first-seen order. A column lacking a row gets an
    // empty cell.
    std::vector<std::string> names;
    for (const auto& column : columns) {
        for (const HonestyRow& row : column) {
            if (std::find(names.begin(), names.end(), row.name) == names.end()) {
                names.push_back(row.name);
            }
        }
    }
    for (const std::string& name : names) {
        std::printf("| %s |", name.c_str());
        for (const auto& column : columns) {
            const auto it = std::find_if(column.begin(), column.end(),
                                         [&](const HonestyRow& r) { return r.name == name; });
            if (it == column.end()) {
                std::printf(" |");
            } else {
                std::printf(" %.2f |", it->rmsRatio);
            }
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for a non-number, and max then lifts the count to 10. Without an argument, 100
    // runs are used.
    const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
    PrintAccuracy();
    PrintHonesty(runs);
    return 0;
}
