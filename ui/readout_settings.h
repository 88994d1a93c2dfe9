#pragma once

#include <QRect>

#include "engine/part_reading.h"

class CRegistrySettings;

// The precision readout's own settings, kept under their own value names in the settings file
// beside the main dialog's four (which they never touch).
struct ReadoutSettings {
    PartChoices choices;
    double nominal = 0.0;  // in SI units of nominalKind; 0: none entered
    Quantity nominalKind = Quantity::Capacitance;
    double tolerancePercent = 5.0;
    int toleranceTone = 0;                // 0: first tone, 1: second
    double loadOhms = 100.0;              // the known resistor of the load step
    double seriesTolerancePercent = 1.0;  // R serial's tolerance
    double loadTolerancePercent = 0.1;    // the known resistor's
    QRect geometry;                       // the window's frame, null when never placed
};

// The value names, all starting "Readout ".
namespace readout_names {
inline constexpr const char* kModel = "Readout Model";
inline constexpr const char* kMain = "Readout Main";
inline constexpr const char* kSecondary = "Readout Secondary";
inline constexpr const char* kNominalDigits = "Readout Nominal";
inline constexpr const char* kNominalExponent = "Readout Nominal Exponent";
inline constexpr const char* kNominalKind = "Readout Nominal Kind";
inline constexpr const char* kTolerance = "Readout Tolerance ppm";
inline constexpr const char* kToleranceTone = "Readout Tolerance Tone";
inline constexpr const char* kLoad = "Readout Load mOhm";
inline constexpr const char* kSeriesTolerance = "Readout R Serial Tolerance ppm";
inline constexpr const char* kLoadTolerance = "Readout Load Tolerance ppm";
inline constexpr const char* kLeft = "Readout Left";
inline constexpr const char* kTop = "Readout Top";
inline constexpr const char* kWidth = "Readout Width";
inline constexpr const char* kHeight = "Readout Height";
}  // namespace readout_names

// Reads the readout's settings; a missing or out-of-range value keeps its default. UI thread.
ReadoutSettings ReadReadoutSettings(const CRegistrySettings& store);

// Writes the values that differ from `before` (each write is a durable file replacement).
// UI thread.
void WriteReadoutSettings(CRegistrySettings& store, const ReadoutSettings& settings,
                          const ReadoutSettings& before);
