/*
 * Plans a two-tone measurement as an ordered list of stages, gives each stage its work mode and
 * prompt, and moves a live run between stages through its mode and load calls.
 */
#include "run/stage_sequence.h"

#include <cstdio>

#include "run/measurement_run.h"

std::vector<MeterStage> MeterStagesFor(const MeterStageOptions& options) {
    std::vector<MeterStage> stages;
    // Example: uncalibrated, loadOhms 0, device true gives Open, Short, Device; a loadOhms at or
    // below zero drops only the load stage.
    if (!options.calibrated) {
        stages.push_back(MeterStage::Open);
        stages.push_back(MeterStage::Short);
        if (options.loadOhms > 0.0) {
            stages.push_back(MeterStage::Load);
        }
    }
    if (options.device) {
        stages.push_back(MeterStage::Device);
    }
    return stages;
}

MeasureMode MeterStageMode(MeterStage stage, MeasureMode method) {
    switch (stage) {
        case MeterStage::Open:
            return MODE_CAL_OPEN;
        case MeterStage::Short:
            return MODE_CAL_SHORT;
        case MeterStage::Load:
        // Load and device share the caller's measuring method.
        case MeterStage::Device:
            break;
    }
    return method;
}

std::string MeterStagePrompt(MeterStage stage, double loadOhms) {
    switch (stage) {
        case MeterStage::Open:
            return "Leave the leads open, with nothing between them.";
        case MeterStage::Short:
            return "Short the leads together.";
        case MeterStage::Load: {
            char text[128];
            std::snprintf(text, sizeof text,
                          "Connect the known resistor of %g ohm between the leads.", loadOhms);
            return text;
        }
        case MeterStage::Device:
            break;
    }
    return "Connect the device between the leads.";
}

void EnterMeterStage(MeasurementRun& run, MeterStage stage, const MeterStageOptions& options) {
    // The load step ends on every entry, so leaving the load stage stops its learning, and a new
    // load step begins only after the mode is selected.
    run.EndLoad();
    run.SelectMode(MeterStageMode(stage, options.method));
    if (stage == MeterStage::Load) {
        run.BeginLoad(options.loadOhms);
    }
}
