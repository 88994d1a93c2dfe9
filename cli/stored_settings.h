#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/measurement_options.h"
#include "settings/sound_card_settings.h"

// R serial, the frequencies and the channel swap as the meter's dialog stored them, read once
// without creating or changing the settings file, and taken only where the dialog would take
// them: a value that is missing or outside the dialog's range, and every value of a file that
// cannot be used, gives the meter's default instead (100 ohm, 100 Hz, 500 Hz, no swap).
struct StoredParameters {
    // A value the default stands in for, and why.
    struct Refusal {
        std::string option;  // the option that would replace it, such as "rserial"
        std::string reason;  // such as "\"First Freq\" gives 5, not 20 to 1000 Hz"
    };

    MeasurementParameters values;
    std::string path;              // the settings file
    std::string fileProblem;       // why the file cannot be used; empty when read or missing
    std::vector<Refusal> refused;  // values of a read file the defaults stand in for
};

// Reads the settings file once. Main thread.
StoredParameters LoadStoredParameters();

// Writes one warning line when a default stands in for a stored value the run takes, that is
// one not given as an option (the frequencies alone unless `full`); nothing otherwise. Main
// thread, after the options are checked.
void WarnAboutStoredParameters(const StoredParameters& stored, const CommandLine& line, bool full,
                               std::ostream& err);

// The sound card as the meter's "Sound card..." dialog stored it, read the same way: absent
// values give the defaults (default devices, 44 100 Hz, 0 dB). Main thread.
StoredSoundCard LoadStoredSoundCard();
// Which of the stored rate and attenuation are present but unusable. Main thread.
UnusableSoundCardValues LoadUnusableSoundCardValues();
