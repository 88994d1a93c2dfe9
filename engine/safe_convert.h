#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero into the 32-bit range without undefined behaviour: values beyond the
// range saturate, and a value that is not a number gives 0.
inline std::int32_t SaturatingTruncate(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(v);
}

// True when v truncated toward zero fits a signed 32-bit integer.
inline bool FitsInt32AfterTruncation(double v) {
    return v > -2147483649.0 && v < 2147483648.0;
}
