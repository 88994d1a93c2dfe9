#pragma once

#include <vector>

#include "run/stage_sequence.h"
#include "sim/device_under_test.h"

// One stage of a run on the modelled card: what the leads hold, the file --save-wav writes
// it to, and how messages name its capture.
struct ModelledStage {
    MeterStage stage;
    DeviceUnderTest leads;
    const char* file;    // "open.wav", "short.wav", "load.wav", "device.wav"
    const char* source;  // "the modelled capture with the leads open", ...
};

// The stages of `options` on the modelled card: open and shorted leads, the known resistor of
// `options.loadOhms` and `device`, as MeterStagesFor lists them. Main thread.
std::vector<ModelledStage> ModelledStagesFor(const MeterStageOptions& options,
                                             const DeviceUnderTest& device);
