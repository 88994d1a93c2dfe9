#pragma once

#include <string_view>

#include "engine/part_reading.h"

// Reading a typed value such as "4.7k", "10 mH", "100nF" or "2,2 Ω". Plain standard C++.

// The unit a typed value named, if any.
enum class TypedUnit { None, Ohm, Henry, Farad };

struct TypedQuantity {
    double value = 0.0;  // SI units
    TypedUnit unit = TypedUnit::None;
};

// Reads a number (a comma counts as the decimal point), an optional SI prefix (f p n u µ m k M
// G T) and an optional unit (Ω, ohm, ohms, H, F), with spaces anywhere between. False for
// anything else. Any thread.
bool ParseQuantity(std::string_view text, TypedQuantity& quantity);

// The quantity a unit names (ohm: resistance); false for no unit. Any thread.
bool UnitQuantity(TypedUnit unit, Quantity& kind);
