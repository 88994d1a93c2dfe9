#pragma once

#include <string>
#include <vector>

#include "sim/device_under_test.h"
#include "tests/sim/accuracy_grid.h"

// Whether each sweep point's stated expanded uncertainty covers its error: a sweep of the part
// on the card with every fault, the card's inputs, its R serial and the known resistor off
// their marked values as a user's may be, with and without the load sweep.

struct SweepCoverageCase {
    std::string name;
    DeviceUnderTest device;
    double seriesResistance = 100.0;  // as entered, ohm
    double inputOhm = 20e3;           // the resistance of each input
    double outputOhm = kLineOutputOhm;
    double seriesOffset = 0.0;  // the card's R serial is the entered one x (1 + this)
    bool load = false;          // a load sweep with a resistor marked as the entered R serial
    double loadOffset = 0.0;    // which is its marked value x (1 + this)
    double seriesTolerance = 0.01;
    double loadTolerance = 0.001;
    int perOctave = 6;
    // The right input's gain moves by this between the standards and the part, as on a card
    // whose calibration was kept from earlier, dB.
    double gainDriftDb = 0.0;
};

// One point of the device's sweep.
struct SweepCovered {
    double frequency = 0.0;  // Hz
    double error = 0.0;      // |Z_read - Z_true|, ohm
    double expanded = 0.0;   // the stated expanded uncertainty, ohm
    double magnitude = 0.0;  // |Z_true|, ohm
};

// Open, short, the optional load and the part, each one sweep of the default plan from 20 Hz to
// 20 kHz at 48 kHz; every corrected point. Empty when the run failed.
std::vector<SweepCovered> RunSweepCoverage(const SweepCoverageCase& c);
