#include "sim/device_under_test.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <vector>

std::complex<double> DeviceUnderTest::Impedance(double omega) const {
    const std::complex<double> s(0.0, omega);
    switch (kind) {
        case Kind::Open:
            return {std::numeric_limits<double>::infinity(), 0.0};
        case Kind::Short:
            return 0.0;
        case Kind::Resistor:
            return resistance;
        case Kind::SeriesRL:
            return resistance + s * inductance;
        case Kind::SeriesRC:
            return resistance + 1.0 / (s * capacitance);
        case Kind::ParallelRL:
            return resistance * s * inductance / (resistance + s * inductance);
        case Kind::ParallelRC:
            return resistance / (1.0 + s * resistance * capacitance);
    }
    return 0.0;
}

std::complex<double> DeviceUnderTest::Response(double omega, double seriesResistance) const {
    if (kind == Kind::Open) {
        return 0.0;
    }
    return seriesResistance / (seriesResistance + Impedance(omega));
}

namespace {

std::string FormatSi(double value, const char* unit) {
    struct Prefix {
        double scale;
        const char* symbol;
    };
    static constexpr Prefix kPrefixes[] = {{1e6, "M"},  {1e3, "k"},  {1.0, ""},   {1e-3, "m"},
                                           {1e-6, "u"}, {1e-9, "n"}, {1e-12, "p"}};
    const double magnitude = std::fabs(value);
    const Prefix* chosen = &kPrefixes[2];
    if (magnitude > 0.0) {
        for (const Prefix& p : kPrefixes) {
            chosen = &p;
            if (magnitude >= p.scale) {
                break;
            }
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s=%.6g%s", unit, value / chosen->scale, chosen->symbol);
    return text;
}

// Parses "10m", "4.7u", "330", "1k" into a finite, positive or zero value.
bool ParseSiValue(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    std::size_t used = 0;
    double number = 0.0;
    try {
        number = std::stod(text, &used);
    } catch (...) {
        return false;
    }
    std::string suffix = text.substr(used);
    double scale = 1.0;
    if (suffix == "p") {
        scale = 1e-12;
    } else if (suffix == "n") {
        scale = 1e-9;
    } else if (suffix == "u" || suffix == "\xC2\xB5" || suffix == "\xCE\xBC") {
        scale = 1e-6;
    } else if (suffix == "m") {
        scale = 1e-3;
    } else if (suffix == "k") {
        scale = 1e3;
    } else if (suffix == "M") {
        scale = 1e6;
    } else if (!suffix.empty()) {
        return false;
    }
    value = number * scale;
    return std::isfinite(value) && value >= 0.0;
}

}  // namespace

std::string DeviceUnderTest::Describe() const {
    switch (kind) {
        case Kind::Open:
            return "open";
        case Kind::Short:
            return "short";
        case Kind::Resistor:
            return FormatSi(resistance, "R");
        case Kind::SeriesRL:
            return FormatSi(resistance, "R") + " " + FormatSi(inductance, "L");
        case Kind::SeriesRC:
            return FormatSi(resistance, "R") + " " + FormatSi(capacitance, "C");
        case Kind::ParallelRL:
            return "parallel " + FormatSi(resistance, "R") + " " + FormatSi(inductance, "L");
        case Kind::ParallelRC:
            return "parallel " + FormatSi(resistance, "R") + " " + FormatSi(capacitance, "C");
    }
    return {};
}

bool ParseDeviceSpec(const std::string& spec, DeviceUnderTest& device, std::string& error) {
    std::istringstream words(spec);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) {
        tokens.push_back(word);
    }
    if (tokens.empty()) {
        error = "empty device description";
        return false;
    }
    if (tokens.size() == 1 && (tokens[0] == "open" || tokens[0] == "short")) {
        device = tokens[0] == "open" ? DeviceUnderTest::Open() : DeviceUnderTest::Short();
        return true;
    }
    bool parallel = false;
    bool hasR = false, hasL = false, hasC = false;
    double r = 0.0, l = 0.0, c = 0.0;
    for (const std::string& token : tokens) {
        if (token == "parallel") {
            if (parallel) {
                error = "\"parallel\" given twice";
                return false;
            }
            parallel = true;
            continue;
        }
        const std::size_t eq = token.find('=');
        if (eq != 1) {
            error = "unknown part \"" + token + "\" (expected R=, L=, C=, open, short or parallel)";
            return false;
        }
        const char name = token[0];
        bool* seen = name == 'R' ? &hasR : name == 'L' ? &hasL : name == 'C' ? &hasC : nullptr;
        double* target = name == 'R' ? &r : name == 'L' ? &l : name == 'C' ? &c : nullptr;
        if (seen == nullptr) {
            error = "unknown part \"" + token + "\" (expected R=, L= or C=)";
            return false;
        }
        if (*seen) {
            error = std::string(1, name) + " given twice";
            return false;
        }
        if (!ParseSiValue(token.substr(2), *target)) {
            error = "bad value in \"" + token + "\" (a number >= 0 with an optional p n u m k M)";
            return false;
        }
        *seen = true;
    }
    if (hasL && hasC) {
        error = "give an L or a C, not both";
        return false;
    }
    if ((hasL && l <= 0.0) || (hasC && c <= 0.0)) {
        error = "L and C must be greater than 0";
        return false;
    }
    if (parallel) {
        if (!hasR || !(hasL || hasC) || r <= 0.0) {
            error = "\"parallel\" needs an R greater than 0 and an L or a C";
            return false;
        }
        device = hasL ? DeviceUnderTest::ParallelRL(r, l) : DeviceUnderTest::ParallelRC(r, c);
        return true;
    }
    if (hasL) {
        device = DeviceUnderTest::SeriesRL(r, l);
    } else if (hasC) {
        device = DeviceUnderTest::SeriesRC(r, c);
    } else if (hasR) {
        device = DeviceUnderTest::Resistor(r);
    } else {
        error = "no component given";
        return false;
    }
    return true;
}
