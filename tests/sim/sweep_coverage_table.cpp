// Prints how well each sweep point's stated expanded uncertainty covers its error on the
// modelled card with every fault: parts a user sweeps with the R serial they would pick, from
// 10 ohm to 10 kohm, inputs of 5, 20 and 100 kohm, R serial and the known resistor off their
// marked values by their whole tolerance, with and without the load sweep. Run by hand; nothing
// is asserted.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/sweep_coverage.h"

namespace {

struct Tally {
    int points = 0;
    int within = 0;       // error <= expanded
    int withinTwice = 0;  // error <= 2 x expanded
    double worst = 0.0;   // largest error / expanded
    double widest = 0.0;  // largest expanded / |Z|

    void Add(const SweepCovered& p) {
        ++points;
        const double ratio = p.error / p.expanded;
        within += ratio <= 1.0 ? 1 : 0;
        withinTwice += ratio <= 2.0 ? 1 : 0;
        worst = std::max(worst, ratio);
        widest = std::max(widest, p.expanded / p.magnitude);
    }
};

void Print(const std::string& name, const Tally& t) {
    std::printf("| %s | %d | %.1f %% | %.1f %% | %.2f | %.3g %% |\n", name.c_str(), t.points,
                100.0 * t.within / std::max(1, t.points),
                100.0 * t.withinTwice / std::max(1, t.points), t.worst, 100.0 * t.widest);
}

}  // namespace

int main() {
    const std::pair<const char*, std::pair<DeviceUnderTest, double>> parts[] = {
        {"R 1 ohm", {DeviceUnderTest::Resistor(1.0), 10.0}},
        {"R 4.7 ohm", {DeviceUnderTest::Resistor(4.7), 10.0}},
        {"coil 5 ohm + 1 mH", {DeviceUnderTest::SeriesRL(5.0, 1e-3), 10.0}},
        {"R 47 ohm", {DeviceUnderTest::Resistor(47.0), 100.0}},
        {"2 ohm + 10 uF", {DeviceUnderTest::SeriesRC(2.0, 10e-6), 100.0}},
        {"R 470 ohm", {DeviceUnderTest::Resistor(470.0), 1000.0}},
        {"coil 100 ohm + 100 mH", {DeviceUnderTest::SeriesRL(100.0, 0.1), 1000.0}},
        {"R 4.7 kohm", {DeviceUnderTest::Resistor(4700.0), 10000.0}},
    };
    const double inputs[] = {5e3, 20e3, 100e3};
    std::map<std::string, Tally> byCell;
    std::map<std::string, Tally> byPart;
    Tally all;
    for (const bool load : {false, true}) {
        for (const double input : inputs) {
            for (const auto& [name, part] : parts) {
                // Without the load sweep R serial is off by its whole tolerance either way;
                // with it, the known resistor is, and R serial (which it measures) by 1 %.
                for (const double sign : {-1.0, 1.0}) {
                    SweepCoverageCase c;
                    c.name = name;
                    c.device = part.first;
                    c.seriesResistance = part.second;
                    c.inputOhm = input;
                    c.load = load;
                    c.seriesOffset = load ? 0.01 : sign * c.seriesTolerance;
                    c.loadOffset = load ? sign * c.loadTolerance : 0.0;
                    const std::vector<SweepCovered> points = RunSweepCoverage(c);
                    if (points.empty()) {
                        std::printf("%s: the sweep failed\n", name);
                        continue;
                    }
                    char cell[96];
                    std::snprintf(cell, sizeof cell, "%s, %g kohm, %g ohm", load ? "load" : "none",
                                  input / 1e3, part.second);
                    const std::string partName = std::string(load ? "load, " : "none, ") + name;
                    for (const SweepCovered& p : points) {
                        byCell[cell].Add(p);
                        byPart[partName].Add(p);
                        all.Add(p);
                    }
                }
            }
        }
    }
    std::printf(
        "Sweep points: |Z_read - Z_true| against the stated expanded uncertainty (k = 2), every "
        "fault, 20 Hz to 20 kHz at 6 points per octave, R serial 1 %%, known resistor 0.1 %%.\n\n");
    std::printf(
        "| load sweep, inputs, R serial | points | within U | within 2 U | worst error / U "
        "| widest U / |Z| |\n|---|---|---|---|---|---|\n");
    for (const auto& [name, tally] : byCell) {
        Print(name, tally);
    }
    std::printf(
        "\n| load sweep, part | points | within U | within 2 U | worst error / U | widest "
        "U / |Z| |\n|---|---|---|---|---|---|\n");
    for (const auto& [name, tally] : byPart) {
        Print(name, tally);
    }
    Print("all", all);
    return 0;
}
