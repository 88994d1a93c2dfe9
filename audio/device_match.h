#pragma once

#include <string>
#include <vector>

#include "audio/sound_device.h"

enum class MatchResult {
    Found,      // exactly one device
    NoneMatch,  // candidates: every device of the direction
    Ambiguous,  // candidates: the devices that match
};

// A device looked up by what the user typed.
struct DeviceMatch {
    MatchResult result = MatchResult::NoneMatch;
    SoundDeviceId id;                     // with Found
    std::vector<std::string> candidates;  // device labels as shown (PrintableText), "ALSA: pulse"
};

// The device of `direction` that `text` names: one whose name or label ("host API: name") is
// exactly `text`, else the only one whose label contains `text` ignoring the case of ASCII
// letters. Only devices that serve the direction take part. Any thread.
DeviceMatch MatchDevice(const std::vector<SoundDevice>& devices, WaveDirection direction,
                        const std::string& text);
