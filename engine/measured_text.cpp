#include "engine/measured_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kUncertaintyDigits = 2;
constexpr int kDigitsWithoutUncertainty = 5;
constexpr int kMostDigits = 7;
constexpr int kLowestPrefix = -15;  // f
constexpr int kHighestPrefix = 12;  // T

// Powers of ten in the double range that the rounding below needs.
constexpr int kMostExponent = 300;

// x / 10^k rounded to the nearest whole number; multiplying by an exact power of ten where one
// exists keeps 0.125 / 10^-2 at 12.5 rather than 12.4999...
std::int64_t Count(double x, int k) {
    const double scaled = k < 0 ? x * std::pow(10.0, -k) : x / std::pow(10.0, k);
    return std::llround(scaled);
}

int DecimalExponent(double x) {
    return static_cast<int>(std::floor(std::log10(x)));
}

// `count` x 10^shift as decimal text: trailing zeros for shift >= 0, else a decimal point
// `-shift` digits from the right.
std::string Decimal(std::int64_t count, int shift) {
    const bool negative = count < 0;
    std::string digits = std::to_string(negative ? -count : count);
    if (shift >= 0) {
        if (count != 0) {
            digits.append(static_cast<std::size_t>(shift), '0');
        }
    } else {
        const auto decimals = static_cast<std::size_t>(-shift);
        if (digits.size() <= decimals) {
            digits.insert(0, decimals + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - decimals, 1, '.');
    }
    return negative ? "-" + digits : digits;
}

}  // namespace

std::string SiPrefix(int exponent) {
    switch (exponent) {
        case -15:
            return "f";
        case -12:
            return "p";
        case -9:
            return "n";
        case -6:
            return "\u00b5";
        case -3:
            return "m";
        case 3:
            return "k";
        case 6:
            return "M";
        case 9:
            return "G";
        case 12:
            return "T";
        default:
            return "";
    }
}

int EngineeringExponent(double x) {
    if (!std::isfinite(x) || x == 0.0) {
        return 0;
    }
    return std::clamp(3 * static_cast<int>(std::floor(DecimalExponent(std::fabs(x)) / 3.0)),
                      kLowestPrefix, kHighestPrefix);
}

MeasuredText FormatMeasured(double value, double uncertainty, PrefixStyle style) {
    MeasuredText text;
    if (!std::isfinite(value)) {
        text.value = "\u2014";
        return text;
    }
    const bool known = std::isfinite(uncertainty) && uncertainty > 0.0 &&
                       std::abs(DecimalExponent(uncertainty)) < kMostExponent;
    // k: the decimal exponent of the last digit shown.
    int k = 0;
    if (known) {
        k = DecimalExponent(uncertainty) - (kUncertaintyDigits - 1);
        if (Count(uncertainty, k) >= 100) {  // 0.0996 rounds to 0.100: one digit fewer
            ++k;
        }
    } else if (value != 0.0) {
        k = DecimalExponent(std::fabs(value)) - (kDigitsWithoutUncertainty - 1);
    }
    if (value != 0.0) {
        k = std::max(k, DecimalExponent(std::fabs(value)) - (kMostDigits - 1));
    }
    k = std::clamp(k, -kMostExponent, kMostExponent);

    const std::int64_t count = Count(value, k);
    // An uncertainty finer than the digits shown is written as one unit of the last digit.
    const std::int64_t uncertaintyCount =
        known ? std::max<std::int64_t>(1, Count(uncertainty, k)) : 0;

    int prefix = 0;
    const std::int64_t largest = std::max<std::int64_t>(std::llabs(count), uncertaintyCount);
    if (style == PrefixStyle::Si && largest > 0) {
        const int magnitude = DecimalExponent(static_cast<double>(largest)) + k;
        prefix = std::clamp(3 * static_cast<int>(std::floor(magnitude / 3.0)), kLowestPrefix,
                            kHighestPrefix);
    }
    text.value = Decimal(count, k - prefix);
    if (known) {
        text.uncertainty = Decimal(uncertaintyCount, k - prefix);
    }
    text.prefix = SiPrefix(prefix);
    return text;
}

std::string JoinMeasured(const MeasuredText& text, const std::string& unit) {
    std::string joined = text.value;
    if (!text.uncertainty.empty()) {
        joined += " \u00b1 " + text.uncertainty;
    }
    const std::string suffix = text.prefix + unit;
    if (!suffix.empty() && text.value != "\u2014") {
        joined += " " + suffix;
    }
    return joined;
}
