#pragma once

// The values the meter accepts for its three parameters, both bounds included: what the main
// dialog lets OK save and what qx-cli takes from the store. R serial spans what the stored
// whole milliohms can hold, as the dialog shows them.
inline constexpr double R_SERIAL_MIN_OHM = 0.001;
inline constexpr double R_SERIAL_MAX_OHM = 4294967.295;
inline constexpr double FIRST_FREQ_MIN_HZ = 20.0;
inline constexpr double FIRST_FREQ_MAX_HZ = 1000.0;
inline constexpr double SECOND_FREQ_MIN_HZ = 50.0;
inline constexpr double SECOND_FREQ_MAX_HZ = 1000.0;
