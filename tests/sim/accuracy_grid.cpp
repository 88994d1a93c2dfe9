/*
 * Builds the rows of the simulated accuracy tests. Each row holds a part scaled to a chosen
 * impedance magnitude and dissipation, the series resistance to measure it with, a sample rate,
 * two tones and a test name. MakeGridRow takes a unit-magnitude part from PartWithDissipation at
 * the first tone and scales it to the wanted magnitude. AccuracyGrid sweeps eleven half-decade
 * magnitudes at 44.1 kHz, and RateGrid sweeps four magnitudes at a given rate. EsrRow and
 * EveryFaultCard give one fixed part and one faulty card, which DescribeFaults puts into words.
 */
#include "tests/sim/accuracy_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

struct Tones {
    double first, second;
};

// The tone pairs, 20 Hz to 20 kHz; at 44.1 kHz the highest tone is 19.8 kHz, the highest the
// vector analysis takes there (0.45 x the rate).
constexpr Tones kTones[] = {{20.0, 100.0}, {100.0, 500.0}, {1000.0, 5000.0}, {4000.0, 20000.0}};

Tones TonesAt(std::size_t index, int rate) {
    // The index wraps, so any index picks one of the four pairs.
    Tones t = kTones[index % std::size(kTones)];
    // The cap is 0.45 x rate, rounded down to 100 Hz: at 44100, floor(198.45) x 100 gives 19800
    // Hz.
    t.second = std::min(t.second, std::floor(0.45 * rate / 100.0) * 100.0);
    return t;
}

constexpr double kDissipations[] = {0.001, 1.0, 1000.0};

// "1k", "3p16", "31p6k", "0p001": a number, three digits at most, as a test name takes it.
std::string Token(double v) {
    // Recursion puts thousands into a suffix: 31600 becomes Token(31.6) + "k", that is "31p6k".
    if (v >= 1000.0) {
        return Token(v / 1000.0) + "k";
    }
    char text[32];
    // %.3g keeps three significant digits, so 3.16228 prints as "3.16" and then becomes "3p16".
    std::snprintf(text, sizeof text, "%.3g", v);
    std::string s(text);
    std::replace(s.begin(), s.end(), '.', 'p');
    return s;
}

}  // namespace

GridRow MakeGridRow(double magnitude, double d, bool capacitive, bool parallel,
                    double firstFrequency, double secondFrequency, int rate) {
    const DeviceUnderTest part = PartWithDissipation(1.0, d, firstFrequency, capacitive, parallel);
    const double omega = 2.0 * std::numbers::pi;
    // The part has magnitude 1 at the first tone. Scaling brings the smaller of its two tone
    // magnitudes to `magnitude`, so neither tone falls below it.
    const double smaller = std::min(std::abs(part.Impedance(omega * firstFrequency)),
                                    std::abs(part.Impedance(omega * secondFrequency)));
    // Scaling R, L and 1 / C alike scales the impedance at every frequency.
    const double scale = magnitude / smaller;
    GridRow row;
    row.device = part;
    row.device.resistance *= scale;
    row.device.inductance *= scale;
    // Dividing C multiplies 1 / (jωC) by the same scale.
    row.device.capacitance /= scale;
    row.magnitude = magnitude;
    row.dissipation = d;
    row.seriesResistance = SeriesResistanceFor(magnitude);
    row.sampleRate = rate;
    row.firstFrequency = firstFrequency;
    row.secondFrequency = secondFrequency;
    // For example, magnitude 1000, D 1, series capacitor, 1 kHz, 44100 gives
    // "Z1k_D1_SerC_1kHz_44p1k".
    row.name = std::string("Z").append(Token(magnitude)).append("_D").append(Token(d));
    row.name.append(parallel ? "_Par" : "_Ser").append(capacitive ? "C_" : "L_");
    row.name.append(Token(firstFrequency)).append("Hz_").append(Token(rate));
    return row;
}

DeviceUnderTest PartWithDissipation(double magnitude, double d, double frequency, bool capacitive,
                                    bool parallel) {
    const double omega = 2.0 * std::numbers::pi * frequency;
    if (!parallel) {
        // In series, |Z| = x·sqrt(1 + d²) with R = d·x. With magnitude 1 and d = 1, x and R are
        // both about 0.707.
        const double x = magnitude / std::sqrt(1.0 + d * d);
        return capacitive ? DeviceUnderTest::SeriesRC(d * x, 1.0 / (omega * x))
                          : DeviceUnderTest::SeriesRL(d * x, x / omega);
    }
    // In parallel, the susceptance b and the conductance d·b give |Y| = b·sqrt(1 + d²) = 1 /
    // magnitude.
    const double b = 1.0 / magnitude / std::sqrt(1.0 + d * d);
    const double r = 1.0 / (d * b);
    // Here ωC = b for the capacitor and 1 / (ωL) = b for the inductor.
    return capacitive ? DeviceUnderTest::ParallelRC(r, b / omega)
                      : DeviceUnderTest::ParallelRL(r, 1.0 / (omega * b));
}

double SeriesResistanceFor(double magnitude) {
    // Rounds up to a power of ten, and the 1e-9 keeps an exact power from stepping up. So 100
    // gives 100 and 316 gives 1000, and the clamp keeps the result within 10 to 100k.
    const double decade = std::pow(10.0, std::ceil(std::log10(magnitude) - 1e-9));
    return std::clamp(decade, 10.0, 100e3);
}

std::vector<GridRow> AccuracyGrid() {
    std::vector<GridRow> rows;
    int index = 0;
    for (int step = 0; step <= 10; ++step) {
        const double magnitude = std::pow(10.0, step / 2.0);
        for (std::size_t d = 0; d < std::size(kDissipations); ++d) {
            for (int variant = 0; variant < 2; ++variant, ++index) {
                // Each half decade sees L and C, series and parallel, and every tone pair.
                const bool parallel = variant == 1;
                // Here index / 2 + step equals 4·step + d, so each magnitude uses a capacitor for
                // dissipations 0.001 and 1000 and an inductor for 1. Both variants share that
                // kind.
                const bool capacitive = (index / 2 + step) % 2 == 0;
                // Walks the four tone pairs as rows and steps advance.
                const Tones tones = TonesAt(static_cast<std::size_t>(index + step), 44100);
                rows.push_back(MakeGridRow(magnitude, kDissipations[d], capacitive, parallel,
                                           tones.first, tones.second, 44100));
            }
        }
    }
    return rows;
}

std::vector<GridRow> RateGrid(int sampleRate) {
    std::vector<GridRow> rows;
    int index = 0;
    for (const double magnitude : {1.0, 100.0, 10e3, 100e3}) {
        for (const Tones& tones : {TonesAt(0, sampleRate), TonesAt(3, sampleRate)}) {
            // Capacitor and inductor alternate row by row, and rows 2 and 3 of every four are
            // parallel. Each magnitude gets the lowest and the highest tone pair.
            const bool capacitive = index % 2 == 0;
            const bool parallel = index % 4 >= 2;
            rows.push_back(
                MakeGridRow(magnitude, kDissipations[static_cast<std::size_t>(index) % 3],
                            capacitive, parallel, tones.first, tones.second, sampleRate));
            ++index;
        }
    }
    return rows;
}

GridRow EsrRow() {
    GridRow row;
    row.device = DeviceUnderTest::SeriesRC(0.2, 47e-6);
    row.firstFrequency = 1000.0;
    row.secondFrequency = 2000.0;
    // At 2 kHz, 47 µF is about 1.69 Ω, so |Z| is about 1.70 Ω and the series resistance is clamped
    // to 10.
    row.magnitude = std::abs(row.device.Impedance(2.0 * std::numbers::pi * row.secondFrequency));
    // D = R·ωC at 1 kHz, about 0.059.
    row.dissipation = 0.2 * 2.0 * std::numbers::pi * row.firstFrequency * 47e-6;
    row.seriesResistance = SeriesResistanceFor(row.magnitude);
    row.name = "Esr_47uF_0p2ohm_1kHz";
    return row;
}

CardImperfections EveryFaultCard(double outputOhm) {
    CardImperfections card = CardImperfections::Realistic();
    card.outputOhm = outputOhm;
    card.leftInputFarad = 100e-12;
    card.rightInputFarad = 220e-12;
    card.latencyFrames = 1000;
    card.dcOffset = 12.0;
    return card;
}

std::string DescribeFaults(const CardImperfections& card) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "right input %+.2f dB and %.2f frames late, crosstalk %.0f dB, noise %.0f dBFS, "
                  "inputs %.0f kohm || %.0f pF (left) and %.0f kohm || %.0f pF (right), line "
                  "output %.0f ohm, latency %d frames, DC %+.0f, %s",
                  card.gainMismatchDb, card.rightDelayFrames, card.crosstalkDb, card.noiseDbfs,
                  card.leftInputOhm / 1e3, card.leftInputFarad * 1e12, card.rightInputOhm / 1e3,
                  card.rightInputFarad * 1e12, card.outputOhm, card.latencyFrames, card.dcOffset,
                  card.quantize ? "16-bit values" : "unrounded values");
    // snprintf cuts the text at 511 characters.
    return text;
}
