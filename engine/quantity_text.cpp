/*
 * Parses typed quantities. ParseQuantity turns commas into points, reads the number with
 * std::from_chars and hands the rest to ParseUnitSuffix. That tries a bare unit first, and
 * otherwise a prefix followed by an optional unit. UnitQuantity then maps the unit to the part's
 * quantity it measures.
 */
#include "engine/quantity_text.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace {

void SkipSpaces(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
}

bool Take(std::string_view& s, std::string_view word) {
    if (s.substr(0, word.size()) == word) {
        s.remove_prefix(word.size());
        return true;
    }
    return false;
}

// An SI prefix at the front of `s`, unless what follows makes it a unit ("F" is farad, not a
// prefix; "m" of "mH" is milli).
double TakePrefix(std::string_view& s) {
    // Matched by bytes, so each micro sign compares as its full UTF-8 sequence. A prefix is taken
    // whenever its letter leads; ParseUnitSuffix decides beforehand whether that letter was really
    // a unit.
    static const std::pair<std::string_view, double> kPrefixes[] = {
        {"f", 1e-15}, {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6}, {"\u00b5", 1e-6}, {"\u03bc", 1e-6},
        {"m", 1e-3},  {"k", 1e3},   {"K", 1e3},  {"M", 1e6},  {"G", 1e9},       {"T", 1e12},
    };
    for (const auto& [name, factor] : kPrefixes) {
        if (s.substr(0, name.size()) == name) {
            s.remove_prefix(name.size());
            return factor;
        }
    }
    return 1.0;
}

bool TakeUnit(std::string_view& s, TypedUnit& unit) {
    // Order matters: "ohms" before "ohm" and "Hz" before "H", or an "s" or "z" would be left over
    // and the suffix rejected. No match leaves `s` untouched and the unit None.
    if (Take(s, "ohms") || Take(s, "ohm") || Take(s, "\u03a9") || Take(s, "\u2126")) {
        unit = TypedUnit::Ohm;
    } else if (Take(s, "Hz")) {
        unit = TypedUnit::Hertz;
    } else if (Take(s, "H")) {
        unit = TypedUnit::Henry;
    } else if (Take(s, "F")) {
        unit = TypedUnit::Farad;
    } else if (Take(s, "g")) {
        unit = TypedUnit::Gram;
    } else if (Take(s, "s")) {
        unit = TypedUnit::Second;
    } else {
        unit = TypedUnit::None;
    }
    return true;
}

}  // namespace

bool ParseQuantity(std::string_view text, TypedQuantity& quantity) {
    // Copied because the comma-to-point swap needs writable text. from_chars reads only '.' and
    // skips neither spaces nor a leading '+', hence the two steps that follow.
    std::string number(text);
    for (char& c : number) {
        if (c == ',') {
            c = '.';
        }
    }
    std::string_view s(number);
    SkipSpaces(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars accepts "inf" and "nan"; isfinite rejects them here.
    if (error != std::errc() || !std::isfinite(value)) {
        return false;
    }
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    double factor = 1.0;
    TypedUnit unit = TypedUnit::None;
    if (!ParseUnitSuffix(s, factor, unit)) {
        return false;
    }
    quantity.value = value * factor;
    quantity.unit = unit;
    return true;
}

bool ParseUnitSuffix(std::string_view s, double& factor, TypedUnit& unit) {
    SkipSpaces(s);
    // A lone "F", "H", "s" or "ohm" after the number is a unit, not femto, and "m" is never "ohm".
    std::string_view unitFirst = s;
    unit = TypedUnit::None;
    factor = 1.0;
    TakeUnit(unitFirst, unit);
    SkipSpaces(unitFirst);
    // Examples: "F" reads as farad with factor 1. "fF" has no bare unit, so f gives 1e-15 and F is
    // the unit. "mH" takes m as 1e-3 and H as henry.
    if (unit != TypedUnit::None && unitFirst.empty()) {
        s = unitFirst;
    } else {
        factor = TakePrefix(s);
        SkipSpaces(s);
        TakeUnit(s, unit);
        SkipSpaces(s);
    }
    return s.empty();
}

bool UnitQuantity(TypedUnit unit, Quantity& kind) {
    switch (unit) {
        case TypedUnit::Ohm:
            kind = Quantity::Resistance;
            return true;
        case TypedUnit::Henry:
            kind = Quantity::Inductance;
            return true;
        case TypedUnit::Farad:
            kind = Quantity::Capacitance;
            return true;
        case TypedUnit::None:
        case TypedUnit::Hertz:
        case TypedUnit::Gram:
        case TypedUnit::Second:
            break;
    }
    return false;
}
