#pragma once

#include <string>

// A measured value written at the digits its uncertainty supports. Plain standard C++, so that
// the window, the clipboard text and the log write numbers alike.

// Whether a value takes an SI prefix (ohm, henry, farad) or is written as it is (phase, D, Q).
enum class PrefixStyle { Si, None };

// The parts of a written value; the caller adds the unit after `prefix`.
struct MeasuredText {
    std::string value;        // "10.0123", "-1.230"; an em dash when the value is not finite
    std::string uncertainty;  // "0.0034" in the same prefix; empty when no uncertainty is known
    std::string prefix;       // "", "m", "µ" (UTF-8), "k", ...
};

// Writes `value` rounded to the decimal place of the second significant digit of `uncertainty`
// (one standard deviation), both with the prefix that suits the larger of the two; never more
// than seven significant digits. With no finite positive uncertainty, five significant digits
// and no uncertainty. Any thread.
MeasuredText FormatMeasured(double value, double uncertainty, PrefixStyle style);

// The multiple of three, within the prefixes' range (f .. T), that suits |x|; 0 for 0 or a
// number that is not finite. Any thread.
int EngineeringExponent(double x);
// The prefix of a multiple of three: "m" for -3, "µ" (UTF-8) for -6, "" for 0. Any thread.
std::string SiPrefix(int exponent);

// "10.0123 ± 0.0034 mH", or "10.012 mH" without an uncertainty (UTF-8). Any thread.
std::string JoinMeasured(const MeasuredText& text, const std::string& unit);
