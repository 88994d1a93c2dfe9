#pragma once

#include "cli/measurement_options.h"
#include "settings/sound_card_settings.h"

// R serial, the frequencies and the channel swap as the meter's dialog stored them, read
// without creating or changing the settings file. A value that is missing (or the whole file)
// gives the meter's default: 100 ohm, 100 Hz, 500 Hz, no swap. Main thread.
MeasurementParameters LoadStoredParameters();

// The sound card as the meter's "Sound card..." dialog stored it, read the same way; absent
// values give the defaults (default devices, 44 100 Hz, 0 dB). Main thread.
StoredSoundCard LoadStoredSoundCard();
