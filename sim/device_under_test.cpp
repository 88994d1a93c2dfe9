/*
 * Computes a two-terminal device's complex impedance for each wiring kind, its divider response
 * against a series sense resistor, and its text form. Impedance picks a formula by kind and hands
 * a loudspeaker to that model's own Impedance. Response builds on Impedance. Describe prints
 * values through an SI-prefix formatter and a plain name=value formatter.
 */
#include "sim/device_under_test.h"

#include <cmath>
#include <cstdio>
#include <limits>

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
            // R sL / (R + sL): 0 at omega = 0, approaching R as omega grows.
            return resistance * s * inductance / (resistance + s * inductance);
        case Kind::ParallelRC:
            // Equal to R in parallel with 1/(sC), written so omega = 0 gives exactly R.
            return resistance / (1.0 + s * resistance * capacitance);
        case Kind::Speaker:
            return speaker.Impedance(omega);
    }
    return 0.0;
}

std::complex<double> DeviceUnderTest::Response(double omega, double seriesResistance) const {
    // Open returns 0 directly instead of dividing by the infinite impedance.
    if (kind == Kind::Open) {
        return 0.0;
    }
    // A voltage divider: Rs = 10 against a 10 ohm resistor gives 0.5, and a short gives 1.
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
    // Zero keeps the unprefixed entry. A non-zero value takes the first prefix whose scale it
    // reaches, and anything below 1e-12 stays on p.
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
    // 0.01 with "L" passes M, k and the unit, stops at m and prints "L=10m".
    std::snprintf(text, sizeof text, "%s=%.6g%s", unit, value / chosen->scale, chosen->symbol);
    return text;
}

// Unlike FormatSi, this prints a leading space and no prefix, so callers chain it directly but add
// a space before each FormatSi.
std::string Plain(const char* name, double value, const char* unit = "") {
    char text[64];
    std::snprintf(text, sizeof text, " %s=%.6g%s", name, value, unit);
    return text;
}

std::string DescribeSpeaker(const Loudspeaker& d) {
    std::string text = "speaker" + Plain("Re", d.re) + " " + FormatSi(d.le, "Le") +
                       Plain("fs", d.fs) + Plain("Qms", d.qms) + Plain("Qes", d.qes);
    // Optional fields print only when positive, converted from kg to g, m^2 to cm2 and m^3 to
    // litres.
    if (d.mms > 0.0) {
        text += Plain("Mms", d.mms * 1e3, "g");
    }
    if (d.addedMass > 0.0) {
        text += Plain("added", d.addedMass * 1e3, "g");
    }
    if (d.sd > 0.0) {
        text += Plain("Sd", d.sd * 1e4, "cm2");
    }
    if (d.l2 > 0.0) {
        text += " " + FormatSi(d.l2, "L2") + Plain("R2", d.r2);
    }
    // All four power-law terms print together when either coefficient is positive.
    if (d.HasPowerLawCoil()) {
        text +=
            Plain("Krm", d.krm) + Plain("Erm", d.erm) + Plain("Kxm", d.kxm) + Plain("Exm", d.exm);
    }
    if (d.boxVolume > 0.0) {
        text += Plain("box", d.boxVolume * 1e3, "l");
    }
    return text;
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
        case Kind::Speaker:
            return DescribeSpeaker(speaker);
    }
    return {};
}
