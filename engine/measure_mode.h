#pragma once

#include <cstdint>

// Work mode chosen with the four radio buttons.
enum MeasureMode : std::int32_t {
    MODE_NONE = 0,
    MODE_CAL_OPEN = 1,
    MODE_CAL_SHORT = 2,
    MODE_MEASURE_1 = 3,
    MODE_MEASURE_2 = 4,
};
