/*
 * Turns a run's stage list into modelled stages. MeterStagesFor gives the order, and StageOf pairs
 * each stage with what the modelled leads hold, the file --save-wav writes it to and the phrase
 * that names its capture.
 */
#include "cli/modelled_stages.h"

namespace {

ModelledStage StageOf(MeterStage stage, double loadOhms, const DeviceUnderTest& device) {
    switch (stage) {
        case MeterStage::Open:
            return {stage, DeviceUnderTest::Open(), "open.wav",
                    "the modelled capture with the leads open"};
        case MeterStage::Short:
            return {stage, DeviceUnderTest::Short(), "short.wav",
                    "the modelled capture with the leads shorted"};
        case MeterStage::Load:
            return {stage, DeviceUnderTest::Resistor(loadOhms), "load.wav",
                    "the modelled capture of the load"};
        // Device breaks out to the final return, which hands back the caller's device. A value
        // outside the listed cases ends up there too.
        case MeterStage::Device:
            break;
    }
    return {stage, device, "device.wav", "the modelled capture of the device"};
}

}  // namespace

std::vector<ModelledStage> ModelledStagesFor(const MeterStageOptions& options,
                                             const DeviceUnderTest& device) {
    std::vector<ModelledStage> stages;
    for (const MeterStage stage : MeterStagesFor(options)) {
        stages.push_back(StageOf(stage, options.loadOhms, device));
    }
    return stages;
}
