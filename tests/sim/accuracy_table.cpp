// Prints the accuracy of both methods for the reference components, ideal and realistic card,
// and how many blocks each stage takes to settle; then a summary at every offered sample rate,
// each stage as long in time as at 44 100 Hz. `--rate HZ` prints the full tables at that rate
// alone. Run by hand; nothing is asserted.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/measurement_sequence.h"

namespace {

constexpr int kRates[] = {44100, 48000, 88200, 96000, 192000};

// "(+0.12 %)", or "(true 0)" where a relative error means nothing.
std::string ErrorPercent(double shown, double truth) {
    if (truth == 0.0) {
        return "(true 0)";
    }
    char text[32];
    std::snprintf(text, sizeof text, "(%+.2f %%)", 100.0 * (shown - truth) / truth);
    return text;
}

void PrintTable(const char* title, const CardImperfections& faults, int rate) {
    std::printf("\n%s, %d Hz\n\n", title, rate);
    std::printf(
        "| component | M1 R | M1 L/C | M2 R | M2 L/C | settle open/short/M1/M2 | spread M1/M2 |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Component& c : ReferenceComponents()) {
        VirtualSoundCard card(100.0, rate, faults);
        const SequenceResult r = RunSequence(card, c, LengthsAt(rate));
        const double m1x = c.inductive ? r.method1.inductance : r.method1.capacitance;
        const double m2x = c.inductive ? r.method2.inductance : r.method2.capacitance;
        const char* unit = c.inductive ? "mH" : "uF";
        std::printf(
            "| %s | %.4g %s | %.4g %s %s | %.4g %s | %.4g %s "
            "%s | %d/%d/%d/%d | %.2f/%.2f %% |\n",
            c.name.c_str(), r.method1.resistance,
            ErrorPercent(r.method1.resistance, c.resistance).c_str(), m1x, unit,
            ErrorPercent(m1x, c.reactive).c_str(), r.method2.resistance,
            ErrorPercent(r.method2.resistance, c.resistance).c_str(), m2x, unit,
            ErrorPercent(m2x, c.reactive).c_str(), r.openSettle, r.shortSettle, r.method1Settle,
            r.method2Settle, r.method1Spread, r.method2Spread);
    }
}

// Relative error in percent.
double Percent(double shown, double truth) {
    return 100.0 * std::fabs(shown - truth) / std::fabs(truth);
}

// Per rate, with every stage as long in time as at 44 100 Hz: the worst error over the
// reference components of what the end-to-end test checks (R where the reactance does not dwarf
// it, L or C where there is one), the longest settling of the calibrations in seconds, and the
// swing of the 5 ohm + 10 mH coil's readings over their last 8 blocks.
void PrintRateSummary(const char* title, const CardImperfections& faults) {
    std::printf("\n%s: worst over the reference components, stages of equal duration\n\n", title);
    std::printf(
        "| rate | stage blocks open/short/M1/M2 | M1 R | M1 L/C | M2 R | M2 L/C "
        "| settle open/short (s) | coil swing M1/M2 |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const int rate : kRates) {
        const SequenceLengths lengths = LengthsAt(rate);
        double m1r = 0, m1x = 0, m2r = 0, m2x = 0, swing1 = 0, swing2 = 0;
        int open = 0, shorted = 0;
        const std::vector<Component> components = ReferenceComponents();
        for (std::size_t i = 0; i < components.size(); ++i) {
            const Component& c = components[i];
            VirtualSoundCard card(100.0, rate, faults);
            const SequenceResult r = RunSequence(card, c, lengths);
            const double reactance100 = c.reactive == 0.0 ? 0.0
                                        : c.inductive
                                            ? 2.0 * M_PI * 100.0 * c.reactive * 1e-3
                                            : 1.0 / (2.0 * M_PI * 100.0 * c.reactive * 1e-6);
            if (reactance100 < 2.0 * c.resistance) {
                m1r = std::max(m1r, Percent(r.method1.resistance, c.resistance));
                m2r = std::max(m2r, Percent(r.method2.resistance, c.resistance));
            }
            if (c.reactive != 0.0) {
                m1x = std::max(m1x,
                               Percent(c.inductive ? r.method1.inductance : r.method1.capacitance,
                                       c.reactive));
                m2x = std::max(m2x,
                               Percent(c.inductive ? r.method2.inductance : r.method2.capacitance,
                                       c.reactive));
            }
            open = std::max(open, r.openSettle);
            shorted = std::max(shorted, r.shortSettle);
            if (c.name == "R 5 ohm + L 10 mH") {
                swing1 = r.method1Spread;
                swing2 = r.method2Spread;
            }
        }
        std::printf(
            "| %d Hz | %d/%d/%d/%d | %.2f %% | %.2f %% | %.2f %% | %.2f %% | %.1f/%.1f | "
            "%.2f/%.2f %% |\n",
            rate, lengths.open, lengths.shortLeads, lengths.method1, lengths.method2, m1r, m1x, m2r,
            m2x, BlockSeconds(open, rate), BlockSeconds(shorted, rate), swing1, swing2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--rate") == 0) {
        const int rate = std::atoi(argv[2]);
        PrintTable("Ideal card", CardImperfections{}, rate);
        PrintTable(
            "Realistic card (1 % gain mismatch, -80 dB crosstalk, -90 dBFS noise, 1000 frames)",
            RealisticCard(), rate);
        return 0;
    }
    PrintTable("Ideal card", CardImperfections{}, 44100);
    PrintTable("Realistic card (1 % gain mismatch, -80 dB crosstalk, -90 dBFS noise, 1000 frames)",
               RealisticCard(), 44100);
    PrintRateSummary("Ideal card at each sample rate", CardImperfections{});
    PrintRateSummary("Realistic card at each sample rate", RealisticCard());
    return 0;
}
