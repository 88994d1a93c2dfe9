/*
 * Maps ReadoutSettings to and from the store as signed 32-bit values: percentages as ppm, the load
 * in milliohms, the nominal as a nine-digit whole number with a power-of-ten exponent, and the
 * window as four numbers. Reading keeps each default unless the stored value is present and in
 * range. Writing compares against `before` with the same conversions on both sides, so an
 * unchanged field produces equal numbers and is not written.
 */
#include "ui/readout_settings.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "settings/registry_settings.h"

namespace {

constexpr double kPpmPerPercent = 1e4;
constexpr double kMilliohmPerOhm = 1e3;
// The nominal keeps nine significant digits as a whole number times a power of ten.
constexpr int kNominalSignificantDigits = 9;
// A stored place beyond this many pixels from the origin, or a size beyond it, is no screen's:
// the window's rectangle and the sums made of it stay far from the limits of int.
constexpr std::int32_t kMaxWindowCoordinate = 1 << 20;

// A stored value as the signed 32-bit number it was written from; false when missing.
bool ReadSigned(const CRegistrySettings& store, const char* name, std::int32_t& value) {
    // A negative result means the value is missing. Otherwise the value goes through uint32 to
    // int32, so a stored 4294967291 comes back as -5.
    const double stored = store.ReadValue(name);
    if (stored < 0.0) {
        return false;
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(stored));
    return true;
}

template <typename Enum>
void ReadChoice(const CRegistrySettings& store, const char* name, int count, Enum& choice) {
    std::int32_t v = 0;
    // An index outside [0, count) keeps the caller's default; a stored 3 for kModel, whose count
    // is 3, is ignored.
    if (ReadSigned(store, name, v) && v >= 0 && v < count) {
        choice = static_cast<Enum>(v);
    }
}

// `value` as digits x 10^exponent with the digits below 10^kNominalSignificantDigits.
void SplitNominal(double value, std::int32_t& digits, std::int32_t& exponent) {
    // Zero, negative, NaN and infinite values all store 0 and 0. The reader rejects that pair
    // because it needs digits > 0, so the nominal stays at 0.
    if (!(value > 0.0) || !std::isfinite(value)) {
        digits = 0;
        exponent = 0;
        return;
    }
    // For 4.7e-6, floor(log10) is -6, so the exponent is -14 and the digits are 470000000, since
    // 470000000 x 10^-14 = 4.7e-6.
    exponent =
        static_cast<std::int32_t>(std::floor(std::log10(value))) - (kNominalSignificantDigits - 1);
    double scaled = std::round(value / std::pow(10.0, exponent));
    // Rounding can carry into a tenth digit. For 9.999999999 the exponent is -8 and the rounding
    // gives 1000000000, which becomes 100000000 at exponent -7.
    if (scaled >= std::pow(10.0, kNominalSignificantDigits)) {
        scaled = std::round(scaled / 10.0);
        ++exponent;
    }
    digits = static_cast<std::int32_t>(scaled);
}

}  // namespace

ReadoutSettings ReadReadoutSettings(const CRegistrySettings& store) {
    using namespace readout_names;
    ReadoutSettings s;
    ReadChoice(store, kModel, 3, s.choices.model);
    ReadChoice(store, kMain, 4, s.choices.main);
    ReadChoice(store, kSecondary, 4, s.choices.secondary);
    ReadChoice(store, kNominalKind, 6, s.nominalKind);

    std::int32_t digits = 0, exponent = 0;
    if (ReadSigned(store, kNominalDigits, digits) &&
        ReadSigned(store, kNominalExponent, exponent) && digits > 0 && exponent > -60 &&
        exponent < 40) {
        // The exponent bounds keep the power of ten and the product well inside a double's range.
        s.nominal = digits * std::pow(10.0, exponent);
    }
    std::int32_t v = 0;
    if (ReadSigned(store, kTolerance, v) && v > 0) {
        // Stored as ppm: 50000 reads as 5 %.
        s.tolerancePercent = v / kPpmPerPercent;
    }
    if (ReadSigned(store, kToleranceTone, v) && (v == 0 || v == 1)) {
        s.toleranceTone = v;
    }
    if (ReadSigned(store, kLoad, v) && v > 0) {
        // Stored in milliohms: 100000 reads as 100 ohms.
        s.loadOhms = v / kMilliohmPerOhm;
    }
    // Tolerances from 0 to 50 %.
    constexpr std::int32_t kLargestTolerancePpm = 500000;
    if (ReadSigned(store, kSeriesTolerance, v) && v >= 0 && v <= kLargestTolerancePpm) {
        s.seriesTolerancePercent = v / kPpmPerPercent;
    }
    if (ReadSigned(store, kLoadTolerance, v) && v >= 0 && v <= kLargestTolerancePpm) {
        s.loadTolerancePercent = v / kPpmPerPercent;
    }
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    // All four values must be present and within bounds, or the geometry stays null; a partial
    // rectangle is never used.
    if (ReadSigned(store, kLeft, left) && ReadSigned(store, kTop, top) &&
        ReadSigned(store, kWidth, width) && ReadSigned(store, kHeight, height) && width > 0 &&
        height > 0 && width <= kMaxWindowCoordinate && height <= kMaxWindowCoordinate &&
        std::abs(left) <= kMaxWindowCoordinate && std::abs(top) <= kMaxWindowCoordinate) {
        s.geometry = QRect(left, top, width, height);
    }
    return s;
}

void WriteReadoutSettings(CRegistrySettings& store, const ReadoutSettings& s,
                          const ReadoutSettings& before) {
    using namespace readout_names;
    // Writes only the values that differ from their previous ones, so nothing is written when
    // nothing changed.
    const auto write = [&store](const char* name, std::int32_t now, std::int32_t was) {
        if (now != was) {
            store.WriteValue(name, now);
        }
    };
    write(kModel, static_cast<std::int32_t>(s.choices.model),
          static_cast<std::int32_t>(before.choices.model));
    write(kMain, static_cast<std::int32_t>(s.choices.main),
          static_cast<std::int32_t>(before.choices.main));
    write(kSecondary, static_cast<std::int32_t>(s.choices.secondary),
          static_cast<std::int32_t>(before.choices.secondary));
    std::int32_t digits = 0, exponent = 0, wasDigits = 0, wasExponent = 0;
    SplitNominal(s.nominal, digits, exponent);
    SplitNominal(before.nominal, wasDigits, wasExponent);
    write(kNominalDigits, digits, wasDigits);
    write(kNominalExponent, exponent, wasExponent);
    write(kNominalKind, static_cast<std::int32_t>(s.nominalKind),
          static_cast<std::int32_t>(before.nominalKind));
    const auto ppm = [](double percent) {
        // Rounded to the nearest ppm rather than truncated, so 1.23456 % becomes 12346.
        return static_cast<std::int32_t>(std::lround(percent * kPpmPerPercent));
    };
    write(kTolerance, ppm(s.tolerancePercent), ppm(before.tolerancePercent));
    write(kToleranceTone, s.toleranceTone, before.toleranceTone);
    const auto milliohm = [](double ohms) {
        return static_cast<std::int32_t>(std::lround(ohms * kMilliohmPerOhm));
    };
    write(kLoad, milliohm(s.loadOhms), milliohm(before.loadOhms));
    write(kSeriesTolerance, ppm(s.seriesTolerancePercent), ppm(before.seriesTolerancePercent));
    write(kLoadTolerance, ppm(s.loadTolerancePercent), ppm(before.loadTolerancePercent));
    // A null QRect has left and top 0 and width and height 0. A window that was never placed
    // therefore writes zeros, and the reader rejects them because the width must be positive.
    write(kLeft, s.geometry.left(), before.geometry.left());
    write(kTop, s.geometry.top(), before.geometry.top());
    write(kWidth, s.geometry.width(), before.geometry.width());
    write(kHeight, s.geometry.height(), before.geometry.height());
}
