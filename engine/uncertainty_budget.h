#pragma once

#include <complex>

// What a vector reading's stated uncertainty is made of: the blocks' own scatter and what the
// meter cannot see in them, each as a standard uncertainty of |Z_read - Z_true| in ohms,
// combined root-sum-square and expanded with k = 2. Plain standard C++.
//
// Without a load step the correction takes the entered R serial as exact: R serial's tolerance
// and the card's sense input in parallel with it (which makes every impedance read high by
// R serial / Z_in) then scale the reading. With a load step both are measured, and the known
// resistor's tolerance scales it instead. Tolerances are limits (a 1 % resistor lies within
// +-1 %), taken as rectangular: u = limit / sqrt(3). R serial's tolerance and the inputs'
// loading both act on the R serial the correction takes, so their terms add before the root sum
// of squares.

// Lowest input impedance assumed of a card's sense input, ohm: line inputs are built with
// 10 kohm or more, some with less; 5 kohm covers them. The loading term is R serial / 5 kohm of
// the true value.
inline constexpr double kAssumedInputOhm = 5000.0;
// R serial's and the known resistor's tolerances when the user gives none, as fractions.
inline constexpr double kDefaultSeriesTolerance = 0.01;
inline constexpr double kDefaultLoadTolerance = 0.001;
// Largest tolerance taken, as a fraction (50 %).
inline constexpr double kMaxTolerance = 0.5;
// The coverage factor of the expanded uncertainty.
inline constexpr double kCoverageFactor = 2.0;

// The method's residual bias with every correction learnt exactly, measured on the modelled
// card with every fault and on the same card without noise (16-bit rounding of a periodic
// signal that no noise dithers does not average away): a ratio error of kFloorRounding over
// the tone's amplitude on the drive input (full scale = 1), carried through
// dZ/dH = (R serial + Z)^2 / R serial, times what noise leaves of it (RoundingShare), plus
// kFloorRelative of |Z|.
inline constexpr double kFloorRounding = 2e-6;
inline constexpr double kFloorRelative = 1e-5;
// Smallest drive amplitude the floor is reckoned with (-100 dB: no signal below it).
inline constexpr double kFloorLeastDrive = 1e-5;
// One step of the 16-bit converters the rounding floor was measured on, full scale = 1.
inline constexpr double kSixteenBitStep = 1.0 / 32768.0;

// How well the meter knows what it measures with.
struct BudgetSetup {
    double seriesResistance = 100.0;                   // ohm, as entered
    double seriesTolerance = kDefaultSeriesTolerance;  // fraction
    double loadTolerance = kDefaultLoadTolerance;      // fraction
};

// The terms, each a standard uncertainty (k = 1) in ohms; a term that does not apply is 0.
struct UncertaintyBudget {
    double statistical = 0.0;      // the blocks' and the learnt corrections' scatter
    double seriesTolerance = 0.0;  // R serial's tolerance, without a load step
    double inputLoading = 0.0;     // the sense input across R serial, without a load step
    double loadTolerance = 0.0;    // the known resistor's tolerance, with a load step
    double methodFloor = 0.0;      // the method's residual bias
    double combined = 0.0;         // root sum of squares of the terms (the first two added)
    double expanded = 0.0;         // combined x kCoverageFactor: bounds |Z_read - Z_true|
};

// The budget of impedance `z` (ohm) read with statistical scatter `statistical` (ohm, one
// standard deviation) from a tone of `driveAmplitude` on the drive input (full scale = 1),
// corrected with a learnt load when `loadUsed`, with `inputNoise` (RMS per sample, full
// scale = 1; 0 when not known) on the quieter input. Infinite terms for an impedance that is
// not finite. Any thread; allocates nothing.
UncertaintyBudget BudgetFor(std::complex<double> z, double statistical, double driveAmplitude,
                            bool loadUsed, const BudgetSetup& setup, double inputNoise = 0.0);

// The share of the rounding floor left with `inputNoise` (RMS per sample, full scale = 1) on
// the inputs: 1 without noise; Gaussian noise of sigma steps beyond the rounding's own (1/12
// of a step squared) leaves a periodic bias of at most 2 exp(-2 pi^2 sigma^2) of it: 7 % at
// half a step, nothing to speak of from one step on. Any thread.
double RoundingShare(double inputNoise);

// Whether `fraction` is a usable tolerance: finite, from 0 to kMaxTolerance. Any thread.
bool UsableTolerance(double fraction);
