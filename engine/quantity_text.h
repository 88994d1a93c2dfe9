#pragma once

#include <string_view>

#include "engine/part_reading.h"

// Reading a typed value such as "4.7k", "10 mH", "100nF", "2,2 Ω" or "1 kHz": the one reader of
// quantities that the windows' fields and qx-cli's options share.

// The unit a typed value named, if any.
enum class TypedUnit { None, Ohm, Henry, Farad, Hertz, Gram, Second };

struct TypedQuantity {
    double value = 0.0;  // SI units
    TypedUnit unit = TypedUnit::None;
};

// Reads a number (a comma counts as the decimal point), an optional SI prefix (f p n u µ m k M
// G T) and an optional unit (Ω, ohm, ohms, H, F, Hz, g, s), with spaces anywhere between. False
// for anything else. Any thread.
bool ParseQuantity(std::string_view text, TypedQuantity& quantity);

// Reads what follows a number: an optional SI prefix and an optional unit, as ParseQuantity
// does ("k", "mH", " kΩ", "Hz", ""). False when anything else is left. Any thread.
bool ParseUnitSuffix(std::string_view text, double& factor, TypedUnit& unit);

// The part's quantity a unit names (ohm: resistance); false for no unit and for the units that
// name none (Hz, g, s). Any thread.
bool UnitQuantity(TypedUnit unit, Quantity& kind);
