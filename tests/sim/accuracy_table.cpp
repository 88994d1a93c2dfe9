// Prints the accuracy of both specified methods for the reference components, ideal and
// realistic card, and how many blocks each stage takes to settle; a summary at every offered
// sample rate, each stage as long in time as at 44 100 Hz; then the vector method beside them
// across the grid of parts, tones and rates a user measures, on the card with every fault the
// model has. `--rate HZ` prints the specified methods' full tables at that rate alone. Run by
// hand; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/impedance_values.h"
#include "tests/sim/accuracy_grid.h"
#include "tests/sim/measurement_sequence.h"
#include "tests/sim/vector_sequence.h"

namespace {

// Each rate adds one summary row, and each row runs the full sequence twice for every reference
// component, once on each card.
constexpr int kRates[] = {44100, 48000, 88200, 96000, 192000};

// "(+0.12 %)", or "(true 0)" where a relative error means nothing.
std::string ErrorPercent(double shown, double truth) {
    // A zero true value, such as the reactive part of a plain resistor, would divide by zero, so
    // text replaces the percentage.
    if (truth == 0.0) {
        return "(true 0)";
    }
    char text[32];
    // Signed, with two decimals: 100.12 shown against 100 true prints "(+0.12 %)"; the doubled
    // percent sign prints one.
    std::snprintf(text, sizeof text, "(%+.2f %%)", 100.0 * (shown - truth) / truth);
    return text;
}

void PrintTable(const char* title, const CardImperfections& faults, int rate) {
    std::printf("\n%s, %d Hz\n\n", title, rate);
    std::printf(
        "| component | M1 R | M1 L/C | M2 R | M2 L/C | settle open/short/M1/M2 | spread M1/M2 |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Component& c : ReferenceComponents()) {
        // A fresh 100 ohm card for each component keeps the circuit, delay and noise state of one
        // run out of the next.
        VirtualSoundCard card(100.0, rate, faults);
        const SequenceResult r = RunSequence(card, c, LengthsAt(rate));
        // A coil is compared in mH and a capacitor in uF, so the unit printed must follow the same
        // flag.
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
    // Unsigned, unlike ErrorPercent; the callers below only pass it a nonzero truth, since a zero
    // would give infinity or NaN.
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
        // The worst values start at zero, so a column no component qualifies for prints 0.
        double m1r = 0, m1x = 0, m2r = 0, m2x = 0, swing1 = 0, swing2 = 0;
        int open = 0, shorted = 0;
        const std::vector<Component> components = ReferenceComponents();
        for (std::size_t i = 0; i < components.size(); ++i) {
            const Component& c = components[i];
            VirtualSoundCard card(100.0, rate, faults);
            const SequenceResult r = RunSequence(card, c, lengths);
            // Reactance at a fixed 100 Hz in ohm, from the reactive value in mH or uF: 10 mH gives
            // 2π·100·0.01 ≈ 6.28 ohm, and 10 uF gives about 159 ohm.
            const double reactance100 = c.reactive == 0.0 ? 0.0
                                        : c.inductive
                                            ? 2.0 * M_PI * 100.0 * c.reactive * 1e-3
                                            : 1.0 / (2.0 * M_PI * 100.0 * c.reactive * 1e-6);
            // R's error counts only where that reactance is under twice R: for 5 ohm + 10 mH, 6.28
            // < 10, so it counts; a part with zero R never does.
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
            // Settling is kept in blocks as the maximum over components and turned into seconds by
            // BlockSeconds only when printed.
            open = std::max(open, r.openSettle);
            shorted = std::max(shorted, r.shortSettle);
            // The swing columns come from this one component, found by its exact name; if no
            // component bears it, they stay 0.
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

// One row of the vector table, measured.
struct VectorRow {
    GridRow grid;
    VectorReading reading;  // the measuring step's last block
    ToneTruth nominal, presented;
    // Negative counts print as "-" through Count.
    int settle[4] = {};      // open, short, load, reading
    // No initializer; Measure fills all four entries, and a NaN from SpecifiedImpedance stays NaN
    // here.
    double specified[2][2];  // |Z| error of method 1 and 2 at each tone; NaN: no reading
};

// The specified methods' series R and L or C as an impedance at `frequency`: the field a user
// reads for the part, L for a coil, C for a capacitor (the first method fills both).
std::complex<double> SpecifiedImpedance(const Reading& r, bool capacitive, double frequency) {
    // Angular frequency in rad/s, used with L in mH and C in uF below.
    const double omega = 2.0 * std::numbers::pi * frequency;
    if (!capacitive) {
        // Inductance is held in mH: 10 mH at 1 kHz gives j62.8 ohm.
        return {r.resistance, omega * r.inductance * 1e-3};
    }
    // Written as a negated comparison so that NaN fails it too; zero, negative or NaN capacitance
    // gives a NaN impedance, which Specified prints as "-".
    if (!(r.capacitance > 0.0)) {
        return {std::numeric_limits<double>::quiet_NaN(), 0.0};
    }
    // Capacitance is held in uF: 47 uF at 1 kHz gives about -j3.39 ohm.
    return {r.resistance, -1.0 / (omega * r.capacitance * 1e-6)};
}

bool Capacitive(const DeviceUnderTest& device) {
    return device.kind == DeviceUnderTest::Kind::SeriesRC ||
           device.kind == DeviceUnderTest::Kind::ParallelRC;
}

// Runs the vector sequence and then the specified methods, each on its own card with the same
// faults and R serial, so that neither run's state reaches the other.
VectorRow Measure(const GridRow& g, const CardImperfections& faults, const VectorSteps& steps) {
    VectorRow row;
    row.grid = g;
    VirtualSoundCard card(g.seriesResistance, g.sampleRate, faults);
    VectorSteps withLoad = steps;
    // The load step's resistor is given R serial's value.
    withLoad.loadOhms = g.seriesResistance;
    const VectorSequenceResult v =
        RunVectorSequence(card, g.device, withLoad, g.firstFrequency, g.secondFrequency);
    // Only the measuring step's last block is kept; back() needs that step to have produced at
    // least one block.
    row.reading = v.measure.back().vector;
    row.nominal = NominalImpedance(g.device, g.firstFrequency, g.secondFrequency);
    row.presented = PresentedImpedance(card, g.firstFrequency, g.secondFrequency);
    // The member pointer chooses which calibration field of each block is watched for settling.
    row.settle[0] = BlocksToSettle(v.open, &VectorReading::open);
    row.settle[1] = BlocksToSettle(v.shortLeads, &VectorReading::shortCircuit);
    row.settle[2] = BlocksToSettle(v.load, &VectorReading::load);
    // 1e-3 is the 0.1 % band that a reading must stay within at both tones.
    row.settle[3] = BlocksToRead(v.measure, row.nominal, 1e-3);

    // The specified methods on their own run, each stage as long as they need.
    VirtualSoundCard specifiedCard(g.seriesResistance, g.sampleRate, faults);
    // Errors here are taken against row.nominal, not against the numeric fields of this Component.
    const Component part{g.name, g.device, 0.0, 0.0, true};
    const SequenceResult s =
        RunSequence(specifiedCard, part, {}, g.firstFrequency, g.secondFrequency);
    const Reading* methods[2] = {&s.method1, &s.method2};
    const double tones[2] = {g.firstFrequency, g.secondFrequency};
    // Relative |Z| error for each method m at each tone k against the nominal impedance at that
    // tone.
    for (int m = 0; m < 2; ++m) {
        for (int k = 0; k < 2; ++k) {
            const std::complex<double> z =
                SpecifiedImpedance(*methods[m], Capacitive(g.device), tones[k]);
            row.specified[m][k] = std::abs(z - row.nominal.z[k]) / std::abs(row.nominal.z[k]);
        }
    }
    return row;
}

// A negative block count prints as "-".
std::string Count(int blocks) {
    return blocks < 0 ? std::string("-") : std::to_string(blocks);
}

// "0.0123", with a mark when the reading is not shown as one (settling or invalid).
std::string Percent(double fraction, int digits = 4) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, 100.0 * fraction);
    return text;
}

// NaN or infinity prints "-"; from 100 % up a whole number such as "250", below it two significant
// digits such as "3.4" or "0.012".
std::string Specified(double fraction) {
    if (!std::isfinite(fraction)) {
        return "-";
    }
    char text[32];
    const double percent = 100.0 * fraction;
    std::snprintf(text, sizeof text, percent >= 100.0 ? "%.0f" : "%.2g", percent);
    return text;
}

// Three digits and k for thousands: "3.16", "31.6k".
std::string Ohms(double v) {
    char text[32];
    // At 999.5 and above, %.3g would print "1e+03", so those values switch to k: 999.6 prints
    // "1k", while 999.4 still prints "999".
    if (v >= 999.5) {
        std::snprintf(text, sizeof text, "%.3gk", v / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.3g", v);
    }
    return text;
}

// againstPresented adds one column, and the header and the separator line must add it together.
void PrintVectorRows(const std::vector<VectorRow>& rows, bool againstPresented) {
    std::printf(
        "| part | \\|Z\\| f1 / f2, ohm; D at f1 | R serial | tones, Hz | error f1 / f2, %% | sigma "
        "f1 / f2, "
        "%% |%s settle open/short/load/reading | M1 error f1 / f2, %% | M2 error f1 / f2, %% "
        "|\n",
        againstPresented ? " error to presented f1 / f2, % |" : "");
    std::printf("|---|---|---|---|---|---|%s---|---|---|\n", againstPresented ? "---|" : "");
    for (const VectorRow& r : rows) {
        const GridRow& g = r.grid;
        const VectorReading& v = r.reading;
        // An invalid reading is marked so even when it is also settling.
        const char* mark = !v.valid ? " (no reading)" : v.settling ? " (settling)" : "";
        std::string presented;
        if (againstPresented) {
            // RelativeError of the reading against the presented impedance at tone 0, then tone 1.
            presented.append(" ").append(Percent(RelativeError(v, r.presented, 0)));
            presented.append(" / ").append(Percent(RelativeError(v, r.presented, 1))).append(" |");
        }
        std::printf(
            "| %s | %s / %s; %g | %s | %g / %g | %s / %s%s | %s / %s |%s %s/%s/%s/%s | %s / %s | "
            "%s / %s |\n",
            g.device.Describe().c_str(), Ohms(std::abs(r.nominal.z[0])).c_str(),
            Ohms(std::abs(r.nominal.z[1])).c_str(), g.dissipation, Ohms(g.seriesResistance).c_str(),
            g.firstFrequency, g.secondFrequency, Percent(RelativeError(v, r.nominal, 0)).c_str(),
            Percent(RelativeError(v, r.nominal, 1)).c_str(), mark,
            Percent(v.tones[0].uncertainty / std::abs(r.nominal.z[0])).c_str(),
            Percent(v.tones[1].uncertainty / std::abs(r.nominal.z[1])).c_str(), presented.c_str(),
            Count(r.settle[0]).c_str(), Count(r.settle[1]).c_str(), Count(r.settle[2]).c_str(),
            Count(r.settle[3]).c_str(), Specified(r.specified[0][0]).c_str(),
            Specified(r.specified[0][1]).c_str(), Specified(r.specified[1][0]).c_str(),
            Specified(r.specified[1][1]).c_str());
    }
}

void PrintVectorTables() {
    // The two cards differ only in output resistance: the line output and the headphone output.
    const CardImperfections faults = EveryFaultCard();
    const CardImperfections headphone = EveryFaultCard(kHeadphoneOutputOhm);
    // Default steps; steps.open is printed as the seconds of signal per step.
    const VectorSteps steps;
    std::printf("\nVector method beside the specified ones\n\n");
    std::printf("Card: %s.\n", DescribeFaults(faults).c_str());
    std::printf(
        "Vector: %g s of signal per step (open, short, load, measure), in whole blocks of %d "
        "frames (3 at 44.1 and 48 kHz, 6 at 96 kHz); the load a resistor of R serial's value; "
        "the leads change as each step starts. Error: |Z_read - Z_true| / |Z_true| of the "
        "measuring step's last block, Z_true the part's nominal impedance; sigma the reading's "
        "own uncertainty over |Z_true|. Settle: blocks of each calibration step until it says "
        "settled; reading: blocks after the block of the change until every reading shown lies "
        "within 0.1 %% at both tones (- never).\n",
        steps.open, kBlockFrames);
    std::printf(
        "Specified methods (M1, M2): |Z| of their series R and L or C against Z_true, after "
        "open 30, short 40 and 20 blocks of each method on a card of their own (- no capacitance "
        "read for a capacitor)."
        "\n");

    struct Group {
        const char* title;
        std::vector<GridRow> grid;
        const CardImperfections* card;
        std::vector<VectorRow> rows;
    };
    std::vector<GridRow> ohms;
    for (const GridRow& g : AccuracyGrid()) {
        // Only the rows whose R serial came out at 10 ohm, the smallest parts, are measured again
        // from the headphone output.
        if (g.seriesResistance == 10.0) {
            ohms.push_back(g);
        }
    }
    // The ESR group must stay fifth, since it is read later by index 4.
    Group groups[] = {
        {"44.1 kHz", AccuracyGrid(), &faults, {}},
        {"48 kHz", RateGrid(48000), &faults, {}},
        {"96 kHz", RateGrid(96000), &faults, {}},
        {"44.1 kHz, R serial 10 ohm, from a 10 ohm (headphone) output", ohms, &headphone, {}},
        {"ESR of 47 uF with 0.2 ohm at 1 kHz, 44.1 kHz", {EsrRow()}, &faults, {}},
    };
    // Largest |presented / nominal - 1| over every row and tone; above 1e-5 the tables gain
    // columns against what the card presents.
    double presentedDifference = 0.0;
    for (Group& group : groups) {
        for (const GridRow& g : group.grid) {
            // Every group is measured before any table is printed, so that the flag is known for
            // every header.
            group.rows.push_back(Measure(g, *group.card, steps));
            const VectorRow& r = group.rows.back();
            for (int k = 0; k < 2; ++k) {
                presentedDifference = std::max(presentedDifference,
                                               std::abs(r.presented.z[k] / r.nominal.z[k] - 1.0));
            }
        }
    }
    const bool againstPresented = presentedDifference > 1e-5;
    std::printf("The card presents every part within %.1e of its nominal impedance%s.\n",
                presentedDifference,
                againstPresented ? "; errors against what it presents are shown too" : "");
    for (const Group& group : groups) {
        // The headphone group is found by the address of its card, and its preface is printed
        // before its title.
        if (group.card == &headphone) {
            std::printf(
                "\nParts of an ohm or so lose 90 %% of the level to the line output's %.0f ohm "
                "(their sigma grows tenfold) and a large capacitor settles with C x 110 ohm; "
                "from a headphone output:\n",
                faults.outputOhm);
        }
        std::printf("\n%s\n\n", group.title);
        PrintVectorRows(group.rows, againstPresented);
    }
    const VectorRow& esr = groups[4].rows.front();
    // Derived from the first tone's reading only, at the first frequency.
    const ImpedanceValues values =
        DeriveImpedanceValues(esr.reading.tones[0].z, esr.grid.firstFrequency);
    // Compared with 0.2 ohm and 47 uF; the capacitance comes in farad and is scaled by 1e6 to uF.
    std::printf("\nESR %.5f ohm (%+.3f %%), Cs %.4f uF (%+.4f %%)\n", values.series.resistance,
                100.0 * (values.series.resistance / 0.2 - 1.0), values.series.capacitance * 1e6,
                100.0 * (values.series.capacitance / 47e-6 - 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    // Only exactly "--rate HZ" takes this branch; any other arguments fall through to the full
    // run.
    if (argc == 3 && std::strcmp(argv[1], "--rate") == 0) {
        const int rate = std::atoi(argv[2]);
        PrintTable("Ideal card", CardImperfections{}, rate);
        PrintTable(
            "Realistic card (1 % gain mismatch, -80 dB crosstalk, -90 dBFS noise, 1000 frames)",
            RealisticCard(), rate);
        return 0;
    }
    // A steady clock, so that a change of wall-clock time does not skew the duration printed at
    // the end.
    const auto start = std::chrono::steady_clock::now();
    PrintTable("Ideal card", CardImperfections{}, 44100);
    PrintTable("Realistic card (1 % gain mismatch, -80 dB crosstalk, -90 dBFS noise, 1000 frames)",
               RealisticCard(), 44100);
    PrintRateSummary("Ideal card at each sample rate", CardImperfections{});
    PrintRateSummary("Realistic card at each sample rate", RealisticCard());
    PrintVectorTables();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("\n%.0f s\n", took.count());
    return 0;
}
