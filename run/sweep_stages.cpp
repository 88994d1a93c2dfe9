/*
 * Builds the ordered stage list for a sweep: open, short and optional load stages only when
 * uncalibrated, then the device, then mass and box stages chosen by the options, with refining
 * resonance stages only when the driver is fitted.
 */
#include "run/sweep_stages.h"

std::vector<SweepStage> SweepStagesFor(const SweepRunSetup& setup,
                                       const SweepComputeOptions& options) {
    std::vector<SweepStage> stages;
    if (!setup.calibrated) {
        stages = {SweepStage::Open, SweepStage::Short};
        if (setup.loadOhms > 0.0) {
            stages.push_back(SweepStage::Load);
        }
    }
    stages.push_back(SweepStage::Device);
    if (options.fitSpeaker) {
        stages.push_back(SweepStage::Resonance);
    }
    // Unlike the second mass and the box, the first mass is recorded even without fitting; for
    // example, calibrated with fitting and only addedMass set gives Device, Resonance, AddedMass,
    // MassResonance.
    if (options.addedMass > 0.0) {
        stages.push_back(SweepStage::AddedMass);
        if (options.fitSpeaker) {
            stages.push_back(SweepStage::MassResonance);
        }
    }
    if (options.fitSpeaker && options.addedMass2 > 0.0) {
        stages.push_back(SweepStage::AddedMass2);
        stages.push_back(SweepStage::Mass2Resonance);
    }
    if (options.fitSpeaker && options.boxVolume > 0.0) {
        stages.push_back(SweepStage::Box);
        stages.push_back(SweepStage::BoxResonance);
    }
    return stages;
}
