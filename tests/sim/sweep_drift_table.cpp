// Prints whether a sweep calibration kept from earlier still covers the error once the card's
// right input gain has drifted: the standards swept on the card with every fault, the part
// after the gain moved, each point's error against its stated expanded uncertainty. Run by hand;
// nothing is asserted.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "tests/sim/sweep_coverage.h"

int main() {
    const std::pair<const char*, std::pair<DeviceUnderTest, double>> parts[] = {
        {"R 4.7 ohm", {DeviceUnderTest::Resistor(4.7), 10.0}},
        {"coil 5 ohm + 1 mH", {DeviceUnderTest::SeriesRL(5.0, 1e-3), 10.0}},
        {"R 47 ohm", {DeviceUnderTest::Resistor(47.0), 100.0}},
        {"R 470 ohm", {DeviceUnderTest::Resistor(470.0), 1000.0}},
        {"coil 100 ohm + 100 mH", {DeviceUnderTest::SeriesRL(100.0, 0.1), 1000.0}},
    };
    std::printf(
        "Sweep points with the standards swept before the right input's gain drifted: every "
        "fault, 20 kohm inputs, 20 Hz to 20 kHz at 6 points per octave.\n\n"
        "| load sweep | gain drift | points | within U | within 2 U | worst error / U |\n"
        "|---|---|---|---|---|---|\n");
    for (const bool load : {false, true}) {
        for (const double drift : {0.0, 0.003, 0.01, 0.03, 0.1}) {
            int points = 0, within = 0, withinTwice = 0;
            double worst = 0.0;
            for (const auto& [name, part] : parts) {
                SweepCoverageCase c;
                c.name = name;
                c.device = part.first;
                c.seriesResistance = part.second;
                c.load = load;
                c.seriesOffset = load ? 0.01 : c.seriesTolerance;
                c.gainDriftDb = drift;
                for (const SweepCovered& p : RunSweepCoverage(c)) {
                    const double ratio = p.error / p.expanded;
                    ++points;
                    within += ratio <= 1.0 ? 1 : 0;
                    withinTwice += ratio <= 2.0 ? 1 : 0;
                    worst = std::max(worst, ratio);
                }
            }
            std::printf("| %s | %g dB | %d | %.1f %% | %.1f %% | %.2f |\n", load ? "load" : "none",
                        drift, points, 100.0 * within / std::max(1, points),
                        100.0 * withinTwice / std::max(1, points), worst);
        }
    }
    return 0;
}
