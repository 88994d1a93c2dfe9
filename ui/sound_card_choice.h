#pragma once

#include "audio/stream_choice.h"
#include "settings/sound_card_settings.h"

// What the window's "Sound card..." dialog chooses: the stream's devices and rate, and the
// output level.
struct SoundCardChoice {
    StreamChoice stream;
    double levelDb = 0.0;

    bool operator==(const SoundCardChoice&) const = default;
};

// The stored choice as the window uses it: a rate that is not offered gives 44 100 Hz, a level
// outside 0 .. -40 dB gives 0 dB. Any thread.
SoundCardChoice FromStored(const StoredSoundCard& stored);

// The choice as the settings file keeps it. Any thread.
StoredSoundCard ToStored(const SoundCardChoice& choice);
