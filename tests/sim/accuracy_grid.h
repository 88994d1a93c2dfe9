#pragma once

#include <string>
#include <vector>

#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"

// The parts, R serial values, tones and rates the vector method is held to, as a user meets
// them, shared by the accuracy table and the end-to-end tests.

// One row: a part with the R serial a user picks for it, read at two tones.
struct GridRow {
    std::string name;  // a test name: letters, digits and underscores
    DeviceUnderTest device;
    double magnitude = 0.0;    // |Z| at the tone where it is the smaller, ohm
    double dissipation = 0.0;  // D at the first tone
    double seriesResistance = 0.0;
    int sampleRate = 44100;
    double firstFrequency = 0.0, secondFrequency = 0.0;  // Hz
};

// R in series or in parallel with L or C, of `magnitude` ohm and dissipation factor `d` at
// `frequency`.
DeviceUnderTest PartWithDissipation(double magnitude, double d, double frequency, bool capacitive,
                                    bool parallel);

// A row of a part whose |Z| is `magnitude` at the tone where it is the smaller, with
// dissipation `d` at the first tone, R serial as a user picks it.
GridRow MakeGridRow(double magnitude, double d, bool capacitive, bool parallel,
                    double firstFrequency, double secondFrequency, int rate);

// R serial as a user picks it: the decade at or above the part's |Z|, from 10 ohm (line
// outputs drive no less) to 100 kohm.
double SeriesResistanceFor(double magnitude);

// |Z| from 1 ohm to 100 kohm in half decades (at the tone where it is the smaller, so that both
// lie within the grid but at its top), D 0.001, 1 and 1000, series and parallel, L and C, tone
// pairs from 20 Hz to 19.8 kHz, at 44.1 kHz.
std::vector<GridRow> AccuracyGrid();

// A part of each kind at four decades, at the lowest and the highest tones, at `sampleRate`.
std::vector<GridRow> RateGrid(int sampleRate);

// The electrolytic whose ESR is read: 47 uF with 0.2 ohm, at 1 kHz and 2 kHz.
GridRow EsrRow();

// Resistance of a line output as most cards have, and of a headphone output, whose lower
// resistance is what parts of an ohm or so are driven from.
inline constexpr double kLineOutputOhm = 100.0;
inline constexpr double kHeadphoneOutputOhm = 10.0;

// The realistic card with every fault the model has: its own (gain and phase mismatch,
// crosstalk, noise, 20 kohm inputs, 16-bit values) plus capacitance across both inputs,
// latency and DC, its output of `outputOhm`.
CardImperfections EveryFaultCard(double outputOhm = kLineOutputOhm);

// One line naming a card's faults.
std::string DescribeFaults(const CardImperfections& card);
