// Prints how well the stated expanded uncertainty of vector readings covers their error on the
// modelled card with every fault: parts of the accuracy grid with R serial from 10 ohm to
// 10 kohm, inputs of 5, 20 and 100 kohm, R serial and the known resistor off their marked
// values within their tolerances, with and without the load step; then the method's residual
// bias with a known resistor taken as exact, and the stated figure with a 0.01 % known resistor
// for parts within 30 x R serial. Run by hand; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/sim/coverage_run.h"

namespace {

constexpr double kInputs[] = {5e3, 20e3, 100e3};
// Fractions of the tolerance the card's parts are off by, in turn.
constexpr double kOffsets[] = {-1.0, -0.5, 0.0, 0.5, 1.0, 0.9, -0.9};

struct Tally {
    int readings = 0;
    int within = 0;       // error <= expanded
    int withinTwice = 0;  // error <= 2 x expanded
    double worst = 0.0;   // largest error / expanded
    double widest = 0.0;  // largest expanded / |Z|
    int precise = 0;      // expanded <= 0.1 % of |Z|

    void Add(const CoveredReading& r) {
        ++readings;
        const double ratio = r.error / r.expanded;
        within += ratio <= 1.0 ? 1 : 0;
        withinTwice += ratio <= 2.0 ? 1 : 0;
        worst = std::max(worst, ratio);
        widest = std::max(widest, r.expanded / r.magnitude);
        precise += r.expanded <= 1e-3 * r.magnitude ? 1 : 0;
    }
};

std::vector<GridRow> Rows() {
    std::vector<GridRow> rows;
    for (const GridRow& g : AccuracyGrid()) {
        if (g.seriesResistance <= 10e3) {
            rows.push_back(g);
        }
    }
    return rows;
}

void PrintTally(const std::string& name, const Tally& t) {
    std::printf("| %s | %d | %.1f %% | %.1f %% | %.2f | %.3g %% |\n", name.c_str(), t.readings,
                100.0 * t.within / std::max(1, t.readings),
                100.0 * t.withinTwice / std::max(1, t.readings), t.worst, 100.0 * t.widest);
}

void PrintCoverage(const std::vector<GridRow>& rows) {
    std::printf(
        "\nCoverage: |Z_read - Z_true| against the stated expanded uncertainty (k = 2), every "
        "steady block of the part at both tones. R serial %g %% and the known resistor %g %% "
        "stated; the card's R serial and the resistor off by -1 to +1 x that.\n\n",
        100.0 * kDefaultSeriesTolerance, 100.0 * kDefaultLoadTolerance);
    std::printf(
        "| load step, inputs, R serial | readings | within U | within 2 U | worst error / U | "
        "widest U / \\|Z\\| |\n|---|---|---|---|---|---|\n");
    Tally all;
    std::map<std::string, Tally> tallies;
    int index = 0;
    for (const bool load : {false, true}) {
        for (const double input : kInputs) {
            for (const GridRow& g : rows) {
                CoverageCase c;
                c.row = g;
                c.inputOhm = input;
                c.loadStep = load;
                const double offset =
                    kOffsets[static_cast<std::size_t>(index) % std::size(kOffsets)];
                c.seriesOffset = offset * kDefaultSeriesTolerance;
                c.loadOffset = -offset * kDefaultLoadTolerance;
                ++index;
                char name[96];
                std::snprintf(name, sizeof name, "%s, %g kohm, %g ohm", load ? "load" : "none",
                              input / 1e3, g.seriesResistance);
                for (const CoveredReading& r : RunCoverage(c)) {
                    tallies[name].Add(r);
                    all.Add(r);
                }
            }
        }
    }
    for (const bool load : {false, true}) {
        for (const double input : kInputs) {
            for (const double rs : {10.0, 100.0, 1e3, 10e3}) {
                char name[96];
                std::snprintf(name, sizeof name, "%s, %g kohm, %g ohm", load ? "load" : "none",
                              input / 1e3, rs);
                if (tallies.count(name) != 0) {
                    PrintTally(name, tallies[name]);
                }
            }
        }
    }
    PrintTally("all", all);
}

// The method's residual bias: a known resistor taken as exact, so that only the blocks'
// scatter and the method's own errors remain; on the card with every fault and on the same
// card without noise, whose 16-bit rounding is not dithered. Printed as the smallest floor that
// makes the expanded uncertainty cover each reading, in ratio units and relative to |Z|.
void PrintFloor(const std::vector<GridRow>& rows) {
    std::printf(
        "\nResidual bias, known resistor exact, 20 kohm inputs. Floor: what it takes alone to "
        "cover every reading, in ratio units times the drive amplitude (x (R serial + |Z|)^2 / "
        "R serial / drive) or of |Z| (in use: %g and %g)\n\n",
        kFloorRounding, kFloorRelative);
    std::printf(
        "| card | readings | within U | within 2 U | worst error / U | widest U / \\|Z\\| | "
        "worst error / 2 sigma | floor, ratio x drive | floor, of \\|Z\\| |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    for (const bool quiet : {false, true}) {
        double ratioFloor = 0.0, relativeFloor = 0.0, worstWithout = 0.0;
        Tally tally;
        for (const GridRow& g : rows) {
            CoverageCase c;
            c.row = g;
            c.quiet = quiet;
            c.loadStep = true;
            c.budget.loadTolerance = 0.0;
            for (const CoveredReading& r : RunCoverage(c)) {
                tally.Add(r);
                const double rs = g.seriesResistance;
                // What is left of the error once twice the statistical part is taken off.
                const double excess =
                    std::max(0.0, r.error / kCoverageFactor - r.budget.statistical);
                worstWithout =
                    std::max(worstWithout, r.error / (kCoverageFactor * r.budget.statistical));
                const double gain = (rs + r.magnitude) * (rs + r.magnitude) / rs / r.driveAmplitude;
                ratioFloor = std::max(ratioFloor, excess / gain);
                relativeFloor = std::max(relativeFloor, excess / r.magnitude);
            }
        }
        std::printf("| %s | %d | %.1f %% | %.1f %% | %.2f | %.3g %% | %.2f | %.2g | %.2g |\n",
                    quiet ? "every fault but noise" : "every fault", tally.readings,
                    100.0 * tally.within / std::max(1, tally.readings),
                    100.0 * tally.withinTwice / std::max(1, tally.readings), tally.worst,
                    100.0 * tally.widest, worstWithout, ratioFloor, relativeFloor);
    }
}

// A 0.01 % known resistor: the stated figure for parts within 30 x R serial, from the line
// output and, for R serial 10 ohm, from a headphone output as well.
void PrintPrecision(const std::vector<GridRow>& rows) {
    std::printf(
        "\nA 0.01 %% known resistor (off by up to 0.01 %%), inputs 5 to 100 kohm, parts within "
        "30 x R serial\n\n");
    std::printf(
        "| output, R serial | readings | within U | within 2 U | worst error / U | widest U / "
        "\\|Z\\| | U within 0.1 %% |\n|---|---|---|---|---|---|---|\n");
    int index = 0;
    const auto run = [&](double outputOhm, double seriesResistance) {
        Tally tally;
        for (const double input : kInputs) {
            for (const GridRow& g : rows) {
                if (g.seriesResistance != seriesResistance) {
                    continue;
                }
                CoverageCase c;
                c.row = g;
                c.inputOhm = input;
                c.outputOhm = outputOhm;
                c.loadStep = true;
                c.budget.loadTolerance = 1e-4;
                const double offset =
                    kOffsets[static_cast<std::size_t>(index++) % std::size(kOffsets)];
                c.loadOffset = offset * 1e-4;
                for (const CoveredReading& r : RunCoverage(c)) {
                    const double ratio = r.magnitude / g.seriesResistance;
                    if (ratio <= 30.0 && ratio >= 1.0 / 30.0) {
                        tally.Add(r);
                    }
                }
            }
        }
        std::printf("| %g ohm, %g ohm | %d | %.1f %% | %.1f %% | %.2f | %.3g %% | %.1f %% |\n",
                    outputOhm, seriesResistance, tally.readings,
                    100.0 * tally.within / std::max(1, tally.readings),
                    100.0 * tally.withinTwice / std::max(1, tally.readings), tally.worst,
                    100.0 * tally.widest, 100.0 * tally.precise / std::max(1, tally.readings));
    };
    for (const double rs : {10.0, 100.0, 1e3, 10e3}) {
        run(kLineOutputOhm, rs);
    }
    run(kHeadphoneOutputOhm, 10.0);
}

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<GridRow> rows = Rows();
    std::printf("Card: %s; inputs varied.\n", DescribeFaults(EveryFaultCard()).c_str());
    PrintFloor(rows);
    PrintCoverage(rows);
    PrintPrecision(rows);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("\n%.0f s\n", took.count());
    return 0;
}
