/*
 * Converts a stored sound card into a stream choice and back; devices pass as host API and name
 * pairs, and StoredFromChoice copies all six fields without checks.
 */
#include "run/sound_card_setup.h"

#include "engine/output_level.h"

StreamChoice ChoiceFromStored(const StoredSoundCard& stored) {
    StreamChoice choice;
    choice.output = {stored.outputHostApi, stored.outputDevice};
    choice.input = {stored.inputHostApi, stored.inputDevice};
    // A rate or level that fails its check leaves StreamChoice's default in place.
    if (IsOfferedSampleRate(stored.sampleRate)) {
        choice.sampleRate = stored.sampleRate;
    }
    if (IsOutputLevel(stored.outputLevelDb)) {
        choice.outputLevelDb = stored.outputLevelDb;
    }
    return choice;
}

StoredSoundCard StoredFromChoice(const StreamChoice& choice) {
    return {choice.output.hostApi, choice.output.name, choice.input.hostApi,
            choice.input.name,     choice.sampleRate,  choice.outputLevelDb};
}
