#pragma once

#include <vector>

#include "engine/uncertainty_budget.h"
#include "tests/sim/accuracy_grid.h"

// Whether the stated expanded uncertainty covers the error of a vector reading: a part of the
// accuracy grid measured on the card with every fault, the card's inputs, its R serial and the
// known resistor as off their nominal values as a user's may be.

struct CoverageCase {
    GridRow row;
    double inputOhm = 20e3;  // the resistance of each input
    bool quiet = false;      // no noise: the 16-bit rounding is not dithered
    double outputOhm = kLineOutputOhm;
    double seriesOffset = 0.0;  // the card's R serial is the entered one x (1 + this)
    bool loadStep = false;      // a load step with a resistor marked as the entered R serial
    double loadOffset = 0.0;    // which is its marked value x (1 + this)
    BudgetSetup budget;         // the tolerances stated; R serial is the row's
};

// One steady block's reading at one tone.
struct CoveredReading {
    double error = 0.0;           // |Z_read - Z_true|, ohm
    double expanded = 0.0;        // the stated expanded uncertainty, ohm
    double magnitude = 0.0;       // |Z_true|, ohm
    double driveAmplitude = 0.0;  // the tone's on the drive input, full scale = 1
    UncertaintyBudget budget;
};

// Open, short, the optional load (1 s each) and the part (2 s); every steady block of the
// part (valid, not settling, not clipped) at both tones.
std::vector<CoveredReading> RunCoverage(const CoverageCase& c);
