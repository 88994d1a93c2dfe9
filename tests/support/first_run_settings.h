#pragma once

namespace qx_test {

// The settings file as the first run leaves it: the four values at their defaults (R serial
// 100 ohm in milliohms, 100 and 500 Hz, inputs not reversed), byte for byte.
inline constexpr const char* kFirstRunContent =
    "[General]\n"
    "R%20Serial=100000\n"
    "First%20Freq=100\n"
    "Second%20Freq=500\n"
    "Reverse%20Input=0\n";

}  // namespace qx_test
