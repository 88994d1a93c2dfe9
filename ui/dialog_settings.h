#pragma once

#include <cstdint>

class CRegistrySettings;

// The four stored settings in the dialog's units.
struct DialogSettings {
    double seriesResistance = 0.0;  // ohm
    double firstFrequency = 0.0;    // Hz
    double secondFrequency = 0.0;   // Hz
    int reverseInput = 0;           // as stored, truncated toward zero
};

// Reads the four settings; a missing value reads -1 (R serial -0.001 ohm). UI thread.
DialogSettings ReadDialogSettings(const CRegistrySettings& store);

// Writes the four settings: R serial in whole milliohms, the frequencies in whole hertz, each
// the low 32 bits of its integer part; failures are not reported. UI thread.
void WriteDialogSettings(CRegistrySettings& store, const DialogSettings& settings);

// The low 32 bits of v's integer part (truncated toward zero), as the 32-bit value the store
// keeps; 0 when v is not finite. Any thread.
std::int32_t LowBitsOfIntegerPart(double v);
