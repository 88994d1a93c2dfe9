/*
 * Runs a whole modelled sweep measurement. MeasureStandards records and analyses the open sweep,
 * the short sweep and, when useLoad is set, the load sweep, each as its own numbered stage.
 * MeasureDevice records the device as stage 4 and corrects its ratios against those standards
 * through BenchStandards::Standards. Any analysis or correction failure throws, which fails the
 * calling test. Worst reduces corrected points to the largest relative error and the largest error
 * in sigmas within a frequency band.
 */
#include "tests/engine/sweep_bench.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace qx_test {

// The result points into this object's vectors rather than holding copies, so this object must
// stay alive while the result is used. loadOhms is taken as R serial because the load sweep is
// recorded on a resistor of that value.
SweepStandards BenchStandards::Standards(const SweepBenchSetup& setup) const {
    SweepStandards s;
    s.seriesResistance = setup.seriesOhms;
    s.open = &open;
    s.shortCircuit = &shortCircuit;
    if (setup.useLoad) {
        s.load = &load;
        s.loadOhms = setup.seriesOhms;
    }
    return s;
}

std::vector<StepRatio> RecordAndAnalyse(const SweepPlan& plan, const RationalImpedance& device,
                                        const SweepBenchSetup& setup, std::uint32_t stage,
                                        bool senseMayBeSilent) {
    Capture capture;
    capture.seriesOhms = setup.seriesOhms;
    capture.card = setup.card;
    // Each stage gets its own noise seed: with seed 1, stage 4 gives 7919 + 4 = 7923, so the open,
    // short, load and device sweeps never share noise.
    capture.card.seed = setup.seed * 7919u + stage;
    // The leading silence differs per stage (stage 1: 1337 frames, stage 4: 2348), so the analysis
    // has to find each sweep's start on its own.
    capture.leadingFrames = 1000 + 337 * static_cast<std::int64_t>(stage);
    const std::vector<double> frames = RecordSweep(plan, device, capture);
    SweepAnalysisOptions options;
    options.senseMayBeSilent = senseMayBeSilent;
    // The frames are interleaved stereo, so half the sample count is the frame count.
    const SweepRatios ratios =
        AnalyseSweepRecording(plan, frames.data(), frames.size() / 2, options);
    if (ratios.result != SweepAnalysisResult::Ok) {
        throw std::runtime_error("sweep analysis: " + DescribeSweepAnalysis(ratios));
    }
    return ratios.steps;
}

BenchStandards MeasureStandards(const SweepPlan& plan, const SweepBenchSetup& setup) {
    BenchStandards s;
    // Only the open sweep passes senseMayBeSilent, since open leads can leave the sense input with
    // nothing on it.
    s.open = RecordAndAnalyse(plan, Open(), setup, 1, true);
    s.shortCircuit = RecordAndAnalyse(plan, Short(), setup, 2);
    if (setup.useLoad) {
        s.load = RecordAndAnalyse(plan, Resistor(setup.seriesOhms), setup, 3);
    }
    return s;
}

std::vector<SweepPoint> MeasureDevice(const SweepPlan& plan, const RationalImpedance& device,
                                      const SweepBenchSetup& setup,
                                      const BenchStandards& standards) {
    const std::vector<StepRatio> ratios = RecordAndAnalyse(plan, device, setup, 4);
    const SweepCorrection corrected = CorrectSweep(ratios, standards.Standards(setup));
    if (corrected.result != SweepCorrectionResult::Ok) {
        throw std::runtime_error("sweep correction failed");
    }
    return corrected.points;
}

WorstError Worst(const std::vector<SweepPoint>& points, const RationalImpedance& device,
                 double fromHz, double toHz) {
    WorstError worst;
    for (const SweepPoint& p : points) {
        if (p.frequency < fromHz || p.frequency > toHz) {
            continue;
        }
        const std::complex<double> truth = device.At(p.frequency);
        const double error = std::abs(p.z - truth) / std::abs(truth);
        if (error > worst.error) {
            worst.error = error;
            worst.frequency = p.frequency;
        }
        // Points that state no uncertainty are left out of the sigma count rather than divided by
        // zero.
        if (p.uncertainty > 0.0) {
            worst.sigmas = std::max(worst.sigmas, std::abs(p.z - truth) / p.uncertainty);
        }
    }
    return worst;
}

}  // namespace qx_test
