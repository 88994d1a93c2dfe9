#pragma once

#include <string>

#include "settings/registry_settings.h"

// The sound card as the user chose it in the settings file. Every value that is absent or
// unusable as stored reads as its default: the default devices (empty names), 44 100 Hz, 0 dB.
// Whether a rate is offered or a level in range is the front end's judgement.
struct StoredSoundCard {
    std::string outputHostApi;
    std::string outputDevice;
    std::string inputHostApi;
    std::string inputDevice;
    int sampleRate = 44100;      // hertz
    double outputLevelDb = 0.0;  // 0 down to -40, in steps of 0.1 dB as stored

    bool operator==(const StoredSoundCard&) const = default;
};

// Reads the six sound card values. Any thread that may read the store.
StoredSoundCard ReadSoundCard(const CRegistrySettings& store);

// The stored text of the rate and the attenuation where present but unusable (not a whole
// number, or a rate of 0 or beyond int), which ReadSoundCard's defaults stand in for; empty
// where the value is absent or taken.
struct UnusableSoundCardValues {
    std::string sampleRate;
    std::string outputAttenuation;
};

// Reads which of the two values are stored but unusable. Any thread that may read the store.
UnusableSoundCardValues ReadUnusableSoundCardValues(const CRegistrySettings& store);

// Writes the six values, each on its own; CRegistrySettings::WRITE_OK when all were written,
// otherwise the result of the first that failed. The thread that writes the store.
int WriteSoundCard(CRegistrySettings& store, const StoredSoundCard& card);
