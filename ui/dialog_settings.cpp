/*
 * Converts the dialog's four settings to and from the store's 32-bit integers. R serial is scaled
 * between ohms and milliohms, and the frequencies become whole hertz.
 */
#include "ui/dialog_settings.h"

#include <cmath>

#include "engine/safe_convert.h"
#include "settings/registry_settings.h"

// Example: -1.7 truncates to -1, fmod keeps -1, adding 2^32 gives 4294967295, which becomes int32
// -1; 5e9 gives 705032704.
std::int32_t LowBitsOfIntegerPart(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    // Doubles this large are whole numbers, so the remainder is exact.
    constexpr double kTwoTo32 = 4294967296.0;
    double low = std::fmod(std::trunc(v), kTwoTo32);
    if (low < 0.0) {
        low += kTwoTo32;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(low));
}

DialogSettings ReadDialogSettings(const CRegistrySettings& store) {
    DialogSettings s;
    // The store keeps milliohms, so a stored 4700 reads as 4.7 ohm.
    s.seriesResistance = store.ReadValue(CRegistrySettings::NAME_R_SERIAL) * 0.001;
    s.firstFrequency = store.ReadValue(CRegistrySettings::NAME_FIRST_FREQ);
    s.secondFrequency = store.ReadValue(CRegistrySettings::NAME_SECOND_FREQ);
    s.reverseInput = SaturatingTruncate(store.ReadValue(CRegistrySettings::NAME_REVERSE_INPUT));
    return s;
}

void WriteDialogSettings(CRegistrySettings& store, const DialogSettings& settings) {
    // Any fraction of a milliohm is dropped: 4.7 ohm stores 4700, and 0.0004 ohm stores 0.
    store.WriteValue(CRegistrySettings::NAME_R_SERIAL,
                     LowBitsOfIntegerPart(settings.seriesResistance * 1000.0));
    store.WriteValue(CRegistrySettings::NAME_FIRST_FREQ,
                     LowBitsOfIntegerPart(settings.firstFrequency));
    store.WriteValue(CRegistrySettings::NAME_SECOND_FREQ,
                     LowBitsOfIntegerPart(settings.secondFrequency));
    store.WriteValue(CRegistrySettings::NAME_REVERSE_INPUT, settings.reverseInput);
}
