#include "cli/stored_settings.h"

#include "engine/safe_convert.h"
#include "settings/registry_settings.h"

MeasurementParameters LoadStoredParameters() {
    const CRegistrySettings store = CRegistrySettings::OpenReadOnly();
    const auto read = [&store](const char* name, int fallback) {
        const double value = store.ReadValue(name);
        return value < 0.0 ? static_cast<double>(fallback) : value;
    };
    MeasurementParameters p;
    p.seriesResistance =
        read(CRegistrySettings::NAME_R_SERIAL, CRegistrySettings::DEFAULT_R_SERIAL) * 0.001;
    p.firstFrequency =
        read(CRegistrySettings::NAME_FIRST_FREQ, CRegistrySettings::DEFAULT_FIRST_FREQ);
    p.secondFrequency =
        read(CRegistrySettings::NAME_SECOND_FREQ, CRegistrySettings::DEFAULT_SECOND_FREQ);
    // The dialog truncates the stored flag; any value but 0 swaps the inputs.
    p.reverseInput = SaturatingTruncate(read(CRegistrySettings::NAME_REVERSE_INPUT,
                                             CRegistrySettings::DEFAULT_REVERSE_INPUT)) != 0
                         ? 1
                         : 0;
    return p;
}

StoredSoundCard LoadStoredSoundCard() {
    return ReadSoundCard(CRegistrySettings::OpenReadOnly());
}
