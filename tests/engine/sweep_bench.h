#pragma once

#include <vector>

#include "engine/sweep_analysis.h"
#include "engine/sweep_correction.h"
#include "engine/sweep_plan.h"
#include "tests/engine/sweep_recording.h"

// A whole sweep measurement on the modelled circuit: the open, short and load sweeps, then the
// device's, each recorded with its own noise and leading silence, analysed and corrected.
namespace qx_test {

struct SweepBenchSetup {
    double seriesOhms = 100.0;
    CardModel card;
    bool useLoad = true;  // a load sweep on a resistor of R serial's value
    std::uint32_t seed = 1;
};

// The calibration sweeps of one setup; measure many devices against them.
struct BenchStandards {
    std::vector<StepRatio> open, shortCircuit, load;
    SweepStandards Standards(const SweepBenchSetup& setup) const;
};

// Records and analyses one sweep of `device`; fails the calling test on an analysis error.
std::vector<StepRatio> RecordAndAnalyse(const SweepPlan& plan, const RationalImpedance& device,
                                        const SweepBenchSetup& setup, std::uint32_t stage,
                                        bool senseMayBeSilent = false);

BenchStandards MeasureStandards(const SweepPlan& plan, const SweepBenchSetup& setup);

// The device's corrected points against `standards`.
std::vector<SweepPoint> MeasureDevice(const SweepPlan& plan, const RationalImpedance& device,
                                      const SweepBenchSetup& setup,
                                      const BenchStandards& standards);

// Largest |Z - Z_true| / |Z_true| over the points, and where.
struct WorstError {
    double error = 0.0;
    double frequency = 0.0;
    double sigmas = 0.0;  // the largest |Z - Z_true| / uncertainty over the points
};
WorstError Worst(const std::vector<SweepPoint>& points, const RationalImpedance& device,
                 double fromHz = 0.0, double toHz = 1e12);

}  // namespace qx_test
