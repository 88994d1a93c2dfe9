#pragma once

#include <cstdint>

// Whether a learnt load can correct anything.
enum class LoadCheck : std::int32_t {
    NotLearnt = 0,
    Ok = 1,
    ReadsAsOpen = 2,   // the load's ratio cannot be told from the open one
    ReadsAsShort = 3,  // nor from the short one
    NotPlausible = 4,  // it does not look like the resistor entered (reading_checks.h)
};
