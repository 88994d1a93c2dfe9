#pragma once

#include <complex>

// The quantities a bench LCR meter shows, derived from one complex impedance at one frequency.

// Series model: R in series with L (X > 0) or C (X < 0).
struct SeriesModel {
    double resistance = 0.0;   // Rs = ESR, ohm
    double inductance = 0.0;   // Ls, henry; 0 when X <= 0
    double capacitance = 0.0;  // Cs, farad; 0 when X >= 0
};

// Parallel model: R in parallel with L or C.
struct ParallelModel {
    double resistance = 0.0;   // Rp, ohm
    double inductance = 0.0;   // Lp, henry; 0 when B >= 0
    double capacitance = 0.0;  // Cp, farad; 0 when B <= 0
};

struct ImpedanceValues {
    double magnitude = 0.0;  // |Z|, ohm
    double phaseDegrees = 0.0;
    double dissipation = 0.0;  // D = |R / X|
    double quality = 0.0;      // Q = |X / R|
    SeriesModel series;
    ParallelModel parallel;
};

// Everything derived from `z` at `frequency` Hz. Any thread.
ImpedanceValues DeriveImpedanceValues(std::complex<double> z, double frequency);
