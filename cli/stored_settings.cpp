/*
 * Reads the measurement parameters from the settings store, opened read-only, and keeps each one
 * only if it lies inside the dialog's range. Any other value is replaced by its default. A refusal
 * is recorded only when the file was actually read; a file that exists but cannot be used is
 * described once in fileProblem instead. WarnAboutStoredParameters runs after parsing and reports
 * only the values the command line did not replace, as one warning line. The sound card loaders
 * each open the store again and read it on their own.
 */
#include "cli/stored_settings.h"

#include <cstdio>

#include "engine/safe_convert.h"
#include "settings/parameter_ranges.h"
#include "settings/registry_settings.h"

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string FileProblem(const SettingsSnapshot& snapshot) {
    switch (snapshot.State()) {
        case SettingsFileState::Read:
        // A missing file is not treated as a problem: the defaults then apply and no warning is
        // given.
        case SettingsFileState::Missing:
            return {};
        case SettingsFileState::NotAFile:
            return "it is not a regular file";
        case SettingsFileState::TooLarge:
            return "it is larger than 1 MiB, far more than the meter ever writes";
        case SettingsFileState::Unreadable:
            return "it cannot be read: " + snapshot.Reason();
    }
    return "it cannot be used";
}

// One of the dialog's values: its name in the store, the factor from stored units to the
// dialog's, the dialog's range, its unit, its default and the option that replaces it.
struct DialogValue {
    const char* name;
    double scale;
    double low, high;
    const char* unit;
    double fallback;
    const char* option;
};

// The stored value in the dialog's units when it lies within the dialog's range; otherwise the
// default, and a refusal when the file was read.
double Take(const SettingsSnapshot& snapshot, const DialogValue& v, StoredParameters& stored) {
    // A negative raw value means the name was absent or not a whole number; it is refused even if
    // the scaled value would fall inside the range. The range check is inclusive and is made after
    // scaling, so a raw 47000 with scale 0.001 is tested as 47 ohm.
    const double raw = snapshot.ReadValue(v.name);
    const double value = raw * v.scale;
    if (raw >= 0.0 && value >= v.low && value <= v.high) {
        return value;
    }
    // When the file could not be read, no refusal is added here, because fileProblem already
    // stands for every value.
    if (snapshot.State() == SettingsFileState::Read) {
        const std::string quoted = std::string("\"") + v.name + "\"";
        stored.refused.push_back(
            {v.option, raw < 0.0 ? quoted + " is missing or not a whole number"
                                 : quoted + " gives " + Number(value) + " " + v.unit + ", not " +
                                       Number(v.low) + " to " + Number(v.high) + " " + v.unit});
    }
    return v.fallback;
}

std::string DefaultText(const std::string& option) {
    if (option == "rserial") {
        return "R serial " + Number(CRegistrySettings::DEFAULT_R_SERIAL * 0.001) + " ohm";
    }
    if (option == "f1") {
        return "first frequency " + Number(CRegistrySettings::DEFAULT_FIRST_FREQ) + " Hz";
    }
    if (option == "f2") {
        return "second frequency " + Number(CRegistrySettings::DEFAULT_SECOND_FREQ) + " Hz";
    }
    // Every option other than the three named above falls through to the swap default, which is
    // how "reverse" is covered.
    return "no channel swap";
}

}  // namespace

StoredParameters LoadStoredParameters() {
    const CRegistrySettings store = CRegistrySettings::OpenReadOnly();
    const SettingsSnapshot snapshot = store.ReadSnapshot();
    StoredParameters stored;
    stored.path = store.FilePath();
    stored.fileProblem = FileProblem(snapshot);
    MeasurementParameters& p = stored.values;
    using R = CRegistrySettings;
    p.seriesResistance = Take(snapshot,
                              {R::NAME_R_SERIAL, 0.001, R_SERIAL_MIN_OHM, R_SERIAL_MAX_OHM, "ohm",
                               R::DEFAULT_R_SERIAL * 0.001, "rserial"},
                              stored);
    p.firstFrequency = Take(snapshot,
                            {R::NAME_FIRST_FREQ, 1.0, FIRST_FREQ_MIN_HZ, FIRST_FREQ_MAX_HZ, "Hz",
                             R::DEFAULT_FIRST_FREQ, "f1"},
                            stored);
    p.secondFrequency = Take(snapshot,
                             {R::NAME_SECOND_FREQ, 1.0, SECOND_FREQ_MIN_HZ, SECOND_FREQ_MAX_HZ,
                              "Hz", R::DEFAULT_SECOND_FREQ, "f2"},
                             stored);
    // The dialog takes any stored flag, truncated; any value but 0 swaps the inputs.
    const double reverse = snapshot.ReadValue(CRegistrySettings::NAME_REVERSE_INPUT);
    if (reverse >= 0.0) {
        // Truncates first and then tests for zero, so 2.7 becomes 2 and swaps, while 0.5 becomes 0
        // and does not.
        p.reverseInput = SaturatingTruncate(reverse) != 0 ? 1 : 0;
    } else {
        p.reverseInput = CRegistrySettings::DEFAULT_REVERSE_INPUT;
        if (snapshot.State() == SettingsFileState::Read) {
            stored.refused.push_back(
                {"reverse", "\"Reverse Input\" is missing or not a whole number"});
        }
    }
    return stored;
}

void WarnAboutStoredParameters(const StoredParameters& stored, const CommandLine& line, bool full,
                               std::ostream& err) {
    // f1 and f2 always take part in the run, so their defaults are reported whenever they were not
    // given. The series resistance and the swap are reported only in a `full` run. The swap counts
    // as replaced when either --reverse or --no-reverse is given.
    const auto used = [&line, full](const std::string& option) {
        if (option == "f1" || option == "f2") {
            return !line.IsSet(option);
        }
        if (option == "reverse") {
            return full && !line.IsSet("reverse") && !line.IsSet("no-reverse");
        }
        return full && !line.IsSet(option);
    };
    std::string reasons, defaults;
    const auto add = [](std::string& list, const std::string& item, const char* separator) {
        list += (list.empty() ? "" : separator) + item;
    };
    // With a file problem, `refused` is always empty, because Take and the swap check add refusals
    // only after a successful read. So only the defaults of the options still in use are listed,
    // and nothing is printed if the command line replaced all of them.
    if (!stored.fileProblem.empty()) {
        for (const char* option : {"rserial", "f1", "f2", "reverse"}) {
            if (used(option)) {
                add(defaults, DefaultText(option), ", ");
            }
        }
        if (!defaults.empty()) {
            err << "qx-cli: warning: the settings file \"" << stored.path << "\" cannot be used ("
                << stored.fileProblem << "); using the default " << defaults << std::endl;
        }
        return;
    }
    for (const StoredParameters::Refusal& refusal : stored.refused) {
        if (used(refusal.option)) {
            add(reasons, refusal.reason, "; ");
            add(defaults, DefaultText(refusal.option), ", ");
        }
    }
    if (!defaults.empty()) {
        err << "qx-cli: warning: the stored setting " << reasons << "; using the default "
            << defaults << std::endl;
    }
}

StoredSoundCard LoadStoredSoundCard() {
    return ReadSoundCard(CRegistrySettings::OpenReadOnly());
}

UnusableSoundCardValues LoadUnusableSoundCardValues() {
    return ReadUnusableSoundCardValues(CRegistrySettings::OpenReadOnly());
}
