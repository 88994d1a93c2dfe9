#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "audio/stream_choice.h"
#include "cli/command_line.h"
#include "settings/sound_card_settings.h"

// Declares --rate and --level, and with `devices` also --output-device and --input-device.
// Main thread.
void AddSoundCardOptions(CommandLine& line, bool devices);

// A stored sound card value the default stands in for: why, and the default.
struct SoundCardRefusal {
    std::string reason;       // such as "\"Sample Rate\" gives 22050, not one of ... Hz"
    std::string defaultText;  // such as "sample rate 44100 Hz"
};

// The sample rate: --rate, else the stored rate. Throws UsageError for a --rate that is not an
// offered rate; a stored rate that is not one, or is stored but unusable (`unusable`), gives
// 44 100 Hz, noted in `refused` (the window does the same). Main thread, after Parse.
int ResolveSampleRate(const CommandLine& line, const StoredSoundCard& stored,
                      const UnusableSoundCardValues& unusable,
                      std::vector<SoundCardRefusal>& refused);

// The output level in dB: --level, else the stored level. Throws UsageError for a --level that
// is not one from -40 to 0 dB; a stored level outside that range, or stored but unusable, gives
// 0 dB, noted in `refused`. Main thread, after Parse.
double ResolveOutputLevel(const CommandLine& line, const StoredSoundCard& stored,
                          const UnusableSoundCardValues& unusable,
                          std::vector<SoundCardRefusal>& refused);

// Writes one warning line for the stored values the defaults stand in for; nothing when there
// are none. Main thread, after the options are checked.
void WarnAboutStoredSoundCard(const std::vector<SoundCardRefusal>& refused, std::ostream& err);

// The devices of the stream: each given option looked up among `devices` (its exact name or
// label, or a unique part of it ignoring case), else the stored device. Throws UsageError,
// listing the candidates, for a name that matches no device of its direction or more than
// one. Main thread, after Parse.
StreamChoice ResolveDevices(const CommandLine& line, const StoredSoundCard& stored,
                            const std::vector<SoundDevice>& devices, int sampleRate);

// Whether --output-device or --input-device was given. Main thread, after Parse.
bool DevicesNamed(const CommandLine& line);

// The blocks that last at `sampleRate` as long as `blocks` blocks at 44 100 Hz: a block keeps
// 16 250 frames, so it is shorter at a higher rate. Any thread.
int BlocksLastingAsAt44100(int blocks, int sampleRate);
