#pragma once

#include "audio/stream_choice.h"
#include "settings/sound_card_settings.h"

// The stored sound card as a run's stream choice: a rate that is not offered gives 44 100 Hz,
// a level outside 0 .. -40 dB gives 0 dB, so that a damaged settings file never stops the
// window. Any thread.
StreamChoice ChoiceFromStored(const StoredSoundCard& stored);

// A stream choice as the settings file keeps it. Any thread.
StoredSoundCard StoredFromChoice(const StreamChoice& choice);
