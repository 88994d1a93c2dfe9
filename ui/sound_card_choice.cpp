/*
 * Converts between the stored sound-card settings and the dialog's choice. FromStored falls back
 * to SoundCardChoice's defaults for a stored rate that is not offered or a level that is not an
 * output level; ToStored copies every field as it is.
 */
#include "ui/sound_card_choice.h"

#include "engine/output_level.h"

SoundCardChoice FromStored(const StoredSoundCard& stored) {
    SoundCardChoice choice;
    choice.stream.output = {stored.outputHostApi, stored.outputDevice};
    choice.stream.input = {stored.inputHostApi, stored.inputDevice};
    if (IsOfferedSampleRate(stored.sampleRate)) {
        choice.stream.sampleRate = stored.sampleRate;
    }
    if (IsOutputLevel(stored.outputLevelDb)) {
        choice.levelDb = stored.outputLevelDb;
    }
    return choice;
}

StoredSoundCard ToStored(const SoundCardChoice& choice) {
    return {choice.stream.output.hostApi, choice.stream.output.name, choice.stream.input.hostApi,
            choice.stream.input.name,     choice.stream.sampleRate,  choice.levelDb};
}
