#pragma once

#include <cstdint>

#include "engine/measure_mode.h"

// The work mode as one word for logs and machine-readable output: "open", "short", "measure1",
// "measure2", or "none" for anything else. Any thread.
inline const char* MeasureModeKey(std::int32_t mode) {
    switch (mode) {
        case MODE_CAL_OPEN:
            return "open";
        case MODE_CAL_SHORT:
            return "short";
        case MODE_MEASURE_1:
            return "measure1";
        case MODE_MEASURE_2:
            return "measure2";
        default:
            return "none";
    }
}

// The work mode's caption, as on the meter's radio buttons: "Calibrating open", "Calibrating
// short", "Measure 1st mtd", "Measure 2nd mtd", or "none" for anything else. The one spelling
// of these captions for the dialog, the readout and qx-cli. Any thread.
inline const char* MeasureModeCaption(std::int32_t mode) {
    switch (mode) {
        case MODE_CAL_OPEN:
            return "Calibrating open";
        case MODE_CAL_SHORT:
            return "Calibrating short";
        case MODE_MEASURE_1:
            return "Measure 1st mtd";
        case MODE_MEASURE_2:
            return "Measure 2nd mtd";
        default:
            return "none";
    }
}
