/*
 * Maps the sound card choice to six stored values and back: four device names as text, the sample
 * rate in hertz, and the output level as whole tenths of a decibel of attenuation. Reading keeps a
 * StoredSoundCard default for each number that the store gives as -1.0 or that falls outside what
 * the card can hold, and the second reader returns the stored text of exactly those numbers.
 */
#include "settings/sound_card_settings.h"

#include <cmath>
#include <limits>

namespace {

std::string Text(const CRegistrySettings& store, const char* name) {
    std::string text;
    return store.ReadText(name, text) ? text : std::string();
}

}  // namespace

StoredSoundCard ReadSoundCard(const CRegistrySettings& store) {
    StoredSoundCard card;
    card.outputHostApi = Text(store, CRegistrySettings::NAME_OUTPUT_HOST_API);
    card.outputDevice = Text(store, CRegistrySettings::NAME_OUTPUT_DEVICE);
    card.inputHostApi = Text(store, CRegistrySettings::NAME_INPUT_HOST_API);
    card.inputDevice = Text(store, CRegistrySettings::NAME_INPUT_DEVICE);
    const double rate = store.ReadValue(CRegistrySettings::NAME_SAMPLE_RATE);
    // A missing or malformed rate reads -1.0 and a stored 0 reads 0.0, so both keep 44100;
    // 4294967295.0 is above the int maximum and keeps it too.
    if (rate > 0.0 && rate <= std::numeric_limits<int>::max()) {
        card.sampleRate = static_cast<int>(rate);
    }
    const double tenths = store.ReadValue(CRegistrySettings::NAME_OUTPUT_ATTENUATION);
    if (tenths >= 0.0) {
        // A stored 125 reads -12.5 dB.
        card.outputLevelDb = -tenths / 10.0;
    }
    return card;
}

UnusableSoundCardValues ReadUnusableSoundCardValues(const CRegistrySettings& store) {
    UnusableSoundCardValues unusable;
    const double rate = store.ReadValue(CRegistrySettings::NAME_SAMPLE_RATE);
    // The same test as in ReadSoundCard, negated, so only the rates it rejects are reported.
    if (!(rate > 0.0 && rate <= std::numeric_limits<int>::max())) {
        unusable.sampleRate = Text(store, CRegistrySettings::NAME_SAMPLE_RATE);
    }
    if (store.ReadValue(CRegistrySettings::NAME_OUTPUT_ATTENUATION) < 0.0) {
        unusable.outputAttenuation = Text(store, CRegistrySettings::NAME_OUTPUT_ATTENUATION);
    }
    return unusable;
}

int WriteSoundCard(CRegistrySettings& store, const StoredSoundCard& card) {
    // -12.5 dB gives 125, and any positive level gives 0; the 4.0e6 cap keeps the int cast in
    // range.
    const auto tenths =
        static_cast<int>(std::lround(std::fmin(std::fmax(-card.outputLevelDb * 10.0, 0.0), 4.0e6)));
    // Braced initialisation runs the writes in this order, and all six run even when an earlier
    // one fails.
    const int results[] = {
        store.WriteText(CRegistrySettings::NAME_OUTPUT_HOST_API, card.outputHostApi),
        store.WriteText(CRegistrySettings::NAME_OUTPUT_DEVICE, card.outputDevice),
        store.WriteText(CRegistrySettings::NAME_INPUT_HOST_API, card.inputHostApi),
        store.WriteText(CRegistrySettings::NAME_INPUT_DEVICE, card.inputDevice),
        store.WriteValue(CRegistrySettings::NAME_SAMPLE_RATE, card.sampleRate),
        store.WriteValue(CRegistrySettings::NAME_OUTPUT_ATTENUATION, tenths),
    };
    for (const int result : results) {
        if (result != CRegistrySettings::WRITE_OK) {
            return result;
        }
    }
    return CRegistrySettings::WRITE_OK;
}
