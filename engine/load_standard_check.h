#pragma once

#include <complex>
#include <string>

// Whether the known resistor of a load step looks like the value entered for it, judged on
// what the open and short corrections with the entered R serial read of it. The inputs across
// R serial may make a true resistor read off by up to R serial / Z_in, in magnitude and phase
// (Z_in of kAssumedInputOhm or more, as the uncertainty budget assumes); beyond that, a load
// more than kLoadPhaseLimitDegrees from real or kLoadMagnitudeLimit from its value is something
// else in the leads (a part left there, a resistor of another value). Plain standard C++.

inline constexpr double kLoadPhaseLimitDegrees = 5.0;
inline constexpr double kLoadMagnitudeLimit = 0.2;

enum class LoadStandardVerdict {
    Plausible = 0,
    NotResistive,  // its phase lies beyond the limit
    OffValue,      // its magnitude lies beyond the limit from the entered value
};

// What the check saw at the tone that decided it.
struct LoadStandardSeen {
    LoadStandardVerdict verdict = LoadStandardVerdict::Plausible;
    double frequency = 0.0;    // Hz
    std::complex<double> z{};  // ohm, as read without the load correction
    double enteredOhms = 0.0;  // the value the user gave the resistor
};

// Judges the load read as `z` at `frequency` Hz against `enteredOhms`, with R serial
// `seriesResistance` (ohm). Any thread; allocates nothing.
LoadStandardSeen CheckLoadStandard(std::complex<double> z, double frequency, double enteredOhms,
                                   double seriesResistance);

// One line saying what was seen: "the known resistor of 100 Ω reads as 66.3 Ω at 72.3° at
// 100 Hz; is something else in the leads?" (UTF-8); empty when plausible. Any thread but the
// audio threads (allocates).
std::string DescribeLoadStandard(const LoadStandardSeen& seen);
