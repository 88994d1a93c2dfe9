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
