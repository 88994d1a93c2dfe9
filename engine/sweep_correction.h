#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sweep_analysis.h"
#include "engine/sweep_point.h"
#include "engine/uncertainty_budget.h"

// Open, short and load correction of a sweep, frequency by frequency, from sweeps of the same
// plan with the leads open, shorted and on a known resistor.

// The calibration sweeps; each may be missing (null): open and short then take their ideal
// ratios 0 and 1, and without a load the entered R serial is taken as exact.
struct SweepStandards {
    double seriesResistance = 100.0;  // ohm, as entered
    const std::vector<StepRatio>* open = nullptr;
    const std::vector<StepRatio>* shortCircuit = nullptr;
    const std::vector<StepRatio>* load = nullptr;
    double loadOhms = 0.0;  // the known resistor, ohm
    // The stated tolerances (fractions) of R serial and the known resistor, for each point's
    // expanded uncertainty.
    double seriesTolerance = kDefaultSeriesTolerance;
    double loadTolerance = kDefaultLoadTolerance;
};

enum class SweepCorrectionResult : std::int32_t {
    Ok = 0,
    BadSeriesResistance,  // R serial not positive
    BadLoad,              // a load sweep without a positive value
    DifferentPlans,       // a calibration sweep has other frequencies than the device's
    LoadReadsAsOpen,      // at `frequency`, the load cannot be told from open leads
    LoadReadsAsShort,     // nor from shorted ones
};

struct SweepCorrection {
    SweepCorrectionResult result = SweepCorrectionResult::Ok;
    double frequency = 0.0;          // Hz: where the load failed
    std::vector<SweepPoint> points;  // one per step of the device's sweep, when Ok
};

// The device's impedance at each step, corrected with the standards given; the uncertainty
// takes in the scatter of every ratio used, and the expanded uncertainty what the meter cannot
// see in them (BudgetFor). Any thread.
SweepCorrection CorrectSweep(const std::vector<StepRatio>& device, const SweepStandards& standards);

// A one-line English description of a correction's outcome, e.g. "the load reads as open
// leads at 20000 Hz". Any thread.
std::string DescribeSweepCorrection(const SweepCorrection& correction);
