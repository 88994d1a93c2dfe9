#pragma once

#include <string>
#include <vector>

#include "audio/sound_device.h"

// Where the stream plays and records, at which rate, and how loud it plays.
struct StreamChoice {
    SoundDeviceId output;
    SoundDeviceId input;
    int sampleRate = STANDARD_SAMPLE_RATE;
    double outputLevelDb = 0.0;  // 0 (the generator's full level) down to -40

    // The default devices at 44 100 Hz: nothing to check against the host's devices. Any
    // thread.
    bool DefaultDevicesAndRate() const {
        return output.IsDefault() && input.IsDefault() && sampleRate == STANDARD_SAMPLE_RATE;
    }
    // The stream as it runs when nobody chooses: default devices at 44 100 Hz and 0 dB. Any
    // thread.
    bool IsStandard() const { return DefaultDevicesAndRate() && outputLevelDb == 0.0; }
    bool operator==(const StreamChoice&) const = default;
};

enum class ChoiceStatus {
    Ready,         // the choice can be opened as it stands
    RateRefused,   // a device does not take the rate: nothing may be opened
    LevelRefused,  // the output level is not one from -40 to 0 dB: nothing may be opened
};

// A choice checked against the host's devices.
struct SettledChoice {
    ChoiceStatus status = ChoiceStatus::Ready;
    StreamChoice choice;             // what to open: a device that is gone gives way to the default
    std::vector<std::string> notes;  // one line for each remembered device that is gone
    std::string refusal;             // why, when refused: which device, and what it takes
};

// Checks a remembered choice against the host's `devices` before anything opens. A chosen
// device that is not there (or no longer plays, or records, stereo) gives way to the host's
// default device, with a note; a rate that the device to be opened does not take, or a level
// outside -40 .. 0 dB, is refused.
// A device that the list does not show (no default device at all) is not judged: its open will
// fail as it always did. Any thread.
SettledChoice SettleChoice(const std::vector<SoundDevice>& devices, const StreamChoice& wanted);

// `choice` with a default device replaced by the device `devices` mark as the default, where
// one is. Any thread.
StreamChoice WithDefaultDevicesNamed(StreamChoice choice, const std::vector<SoundDevice>& devices);
