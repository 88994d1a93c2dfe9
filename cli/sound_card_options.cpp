/*
 * Settles the sound card part of a run from the command line and the stored settings. Each
 * resolver takes an option when it is given and otherwise the stored value. A stored value that
 * cannot be used is replaced by the default and noted in the caller's `refused` list, which
 * WarnAboutStoredSoundCard then turns into a single warning line. The options must be declared
 * with AddSoundCardOptions and the line parsed before any resolver reads it. ResolveSampleRate
 * runs before ResolveDevices, which only carries the rate through into the StreamChoice.
 */
#include "cli/sound_card_options.h"

#include <cmath>
#include <cstdio>

#include "audio/device_match.h"
#include "audio/printable_text.h"
#include "cli/cli_error.h"
#include "engine/output_level.h"

namespace {

std::string OfferedRates() {
    std::vector<int> rates(OFFERED_SAMPLE_RATES.begin(), OFFERED_SAMPLE_RATES.end());
    return "one of " + RateList(rates);
}

// Quotes and comma-joins the labels, so {"A", "B"} gives "A", "B" with the quote marks kept; an
// empty list gives the word none, so the error message never ends in an empty list.
std::string Candidates(const std::vector<std::string>& labels) {
    std::string text;
    for (const std::string& label : labels) {
        text += (text.empty() ? "\"" : ", \"") + label + "\"";
    }
    return text.empty() ? "none" : text;
}

SoundDeviceId Resolve(const CommandLine& line, const char* option, WaveDirection direction,
                      const SoundDeviceId& stored, const std::vector<SoundDevice>& devices) {
    // An option that was not given returns the stored id as it is, without checking it against
    // `devices`.
    if (!line.IsSet(option)) {
        return stored;
    }
    const std::string text = line.Value(option);
    const DeviceMatch match = MatchDevice(devices, direction, text);
    const std::string kind = direction == WaveDirection::Output ? "output" : "input";
    switch (match.result) {
        case MatchResult::Found:
            return match.id;
        case MatchResult::Ambiguous:
            throw UsageError(
                "--" + std::string(option) + " '" + PrintableText(text) + "' names more than one " +
                kind + " device: " + Candidates(match.candidates) + "; give more of the name");
        // NoneMatch leaves the switch, and so does any result the cases do not name; both reach
        // the throw below, which lists whatever candidates the match returned.
        case MatchResult::NoneMatch:
            break;
    }
    throw UsageError("--" + std::string(option) + " '" + PrintableText(text) + "' names no " +
                     kind + " device; the " + kind + " devices are " +
                     Candidates(match.candidates) + " (see qx-cli devices)");
}

}  // namespace

void AddSoundCardOptions(CommandLine& line, bool devices) {
    if (devices) {
        line.AddValueOption("output-device", "NAME",
                            "The sound card output to play on: a device's name, or a part of it "
                            "that no other output device has (see qx-cli devices; default: the "
                            "meter's stored choice, else the default output).");
        line.AddValueOption("input-device", "NAME",
                            "The sound card input to record from, named the same way (default: "
                            "the stored choice, else the default input).");
    }
    line.AddValueOption("rate", "HZ",
                        "Sample rate: 44100, 48000, 88200, 96000 or 192000 (default: the stored "
                        "choice, else 44100).");
    line.AddValueOption("level", "DB",
                        "Output level, 0 (full drive) down to -40 dB (default: the stored "
                        "choice, else 0).");
}

int ResolveSampleRate(const CommandLine& line, const StoredSoundCard& stored,
                      const UnusableSoundCardValues& unusable,
                      std::vector<SoundCardRefusal>& refused) {
    // An explicit --rate wins over the stored value and never adds a refusal. The whole-number
    // test rejects a value such as 44100.5 before it is cast to int and looked up.
    if (line.IsSet("rate")) {
        const std::string text = line.Value("rate");
        double value = 0.0;
        if (!ParseOptionValue("rate", text, value) || value != static_cast<int>(value) ||
            !IsOfferedSampleRate(static_cast<int>(value))) {
            throw UsageError("--rate must be " + OfferedRates() + ", not '" + text + "'");
        }
        return static_cast<int>(value);
    }
    // The unusable text is checked before the stored number. When the store held a value that
    // could not be read as a number, the number on its own cannot be relied on, so the reason
    // quotes the raw text instead.
    if (!unusable.sampleRate.empty()) {
        refused.push_back({"\"Sample Rate\" is \"" + PrintableText(unusable.sampleRate) +
                               "\", not " + OfferedRates(),
                           "sample rate " + std::to_string(STANDARD_SAMPLE_RATE) + " Hz"});
        return STANDARD_SAMPLE_RATE;
    }
    if (!IsOfferedSampleRate(stored.sampleRate)) {
        refused.push_back({"\"Sample Rate\" gives " + std::to_string(stored.sampleRate) + ", not " +
                               OfferedRates(),
                           "sample rate " + std::to_string(STANDARD_SAMPLE_RATE) + " Hz"});
        return STANDARD_SAMPLE_RATE;
    }
    return stored.sampleRate;
}

double ResolveOutputLevel(const CommandLine& line, const StoredSoundCard& stored,
                          const UnusableSoundCardValues& unusable,
                          std::vector<SoundCardRefusal>& refused) {
    if (line.IsSet("level")) {
        const std::string text = line.Value("level");
        double value = 0.0;
        if (!ParseOptionValue("level", text, value) || !IsOutputLevel(value)) {
            throw UsageError("--level must be a level from -40 to 0 dB, not '" + text + "'");
        }
        return value;
    }
    // The checks run in the same order as for the rate: an explicit option, then unusable stored
    // text, then a stored number out of range. Only the last two are reported, and both fall back
    // to full drive at 0 dB.
    if (!unusable.outputAttenuation.empty()) {
        refused.push_back({"\"Output Attenuation\" is \"" +
                               PrintableText(unusable.outputAttenuation) +
                               "\", not a whole number of tenths of a dB from 0 to 400",
                           "output level 0 dB"});
        return 0.0;
    }
    if (!IsOutputLevel(stored.outputLevelDb)) {
        // %g keeps the number short, so a reason such as "Output Attenuation" gives -55 dB fits
        // easily in the 96 bytes.
        char text[96];
        std::snprintf(text, sizeof text, "\"Output Attenuation\" gives %g dB, not -40 to 0 dB",
                      stored.outputLevelDb);
        refused.push_back({text, "output level 0 dB"});
        return 0.0;
    }
    return stored.outputLevelDb;
}

void WarnAboutStoredSoundCard(const std::vector<SoundCardRefusal>& refused, std::ostream& err) {
    if (refused.empty()) {
        return;
    }
    std::string reasons, defaults;
    // Reasons are joined with "; " and defaults with ", ", so two refusals print as one line:
    // reason one; reason two; using the default sample rate …, output level 0 dB.
    for (const SoundCardRefusal& r : refused) {
        reasons += (reasons.empty() ? "" : "; ") + r.reason;
        defaults += (defaults.empty() ? "" : ", ") + r.defaultText;
    }
    err << "qx-cli: warning: the stored setting " << reasons << "; using the default " << defaults
        << std::endl;
}

StreamChoice ResolveDevices(const CommandLine& line, const StoredSoundCard& stored,
                            const std::vector<SoundDevice>& devices, int sampleRate) {
    StreamChoice choice;
    choice.output = Resolve(line, "output-device", WaveDirection::Output,
                            {stored.outputHostApi, stored.outputDevice}, devices);
    choice.input = Resolve(line, "input-device", WaveDirection::Input,
                           {stored.inputHostApi, stored.inputDevice}, devices);
    choice.sampleRate = sampleRate;
    return choice;
}

// Scales the count by the ratio of the rates and rounds up, so the run never gets shorter. For
// example, 10 blocks at 48000 Hz give ceil(10 × 48000 / 44100) = ceil(10.88) = 11.
int BlocksLastingAsAt44100(int blocks, int sampleRate) {
    return static_cast<int>(
        std::ceil(blocks * static_cast<double>(sampleRate) / STANDARD_SAMPLE_RATE));
}

bool DevicesNamed(const CommandLine& line) {
    return line.IsSet("output-device") || line.IsSet("input-device");
}
