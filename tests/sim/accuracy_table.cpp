// Prints the accuracy of both methods for the reference components, ideal and realistic card,
// and how many blocks each stage takes to settle. Run by hand; nothing is asserted.
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/sim/measurement_sequence.h"

namespace {

// "(+0.12 %)", or "(true 0)" where a relative error means nothing.
std::string ErrorPercent(double shown, double truth) {
    if (truth == 0.0) {
        return "(true 0)";
    }
    char text[32];
    std::snprintf(text, sizeof text, "(%+.2f %%)", 100.0 * (shown - truth) / truth);
    return text;
}

void PrintTable(const char* title, const CardImperfections& faults) {
    std::printf("\n%s\n\n", title);
    std::printf(
        "| component | M1 R | M1 L/C | M2 R | M2 L/C | settle open/short/M1/M2 | spread M1/M2 |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Component& c : ReferenceComponents()) {
        VirtualSoundCard card(100.0, 44100, faults);
        const SequenceResult r = RunSequence(card, c);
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

}  // namespace

int main() {
    PrintTable("Ideal card", CardImperfections{});
    PrintTable("Realistic card (1 % gain mismatch, -80 dB crosstalk, -90 dBFS noise, 1000 frames)",
               RealisticCard());
    return 0;
}
