#pragma once

#include <cmath>
#include <complex>

// When two readings of one ratio count as the same leads: they may differ by this many sigma of
// both, plus a floor that counts as drift rather than as other leads. At ratios from 0.09 to
// 0.91 (a device from 0.1 to 10 x R serial) the floor moves the impedance by at most 0.03 %;
// its absolute part serves ratios near 0.
inline constexpr double SAME_LEADS_SIGMAS = 6.0;
inline constexpr double DRIFT_FLOOR_RELATIVE = 3e-5;
inline constexpr double DRIFT_FLOOR_ABSOLUTE = 1e-7;

// The drift a ratio near `ratio` may show without other leads. Any thread.
inline double DriftFloor(std::complex<double> ratio) {
    return DRIFT_FLOOR_RELATIVE * std::abs(ratio) + DRIFT_FLOOR_ABSOLUTE;
}
