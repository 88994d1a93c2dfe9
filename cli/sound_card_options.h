#pragma once

#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "audio/stream_choice.h"
#include "cli/command_line.h"
#include "settings/sound_card_settings.h"

// Declares --rate and --level, and with `devices` also --output-device and --input-device.
// Main thread.
void AddSoundCardOptions(CommandLine& line, bool devices);

// The sample rate: --rate, else the stored rate. Throws UsageError naming the option, or the
// stored setting, when the rate is not an offered one. Main thread, after Parse.
int ResolveSampleRate(const CommandLine& line, const StoredSoundCard& stored);

// The output level in dB: --level, else the stored level. Throws UsageError unless it is a
// level from -40 to 0 dB. Main thread, after Parse.
double ResolveOutputLevel(const CommandLine& line, const StoredSoundCard& stored);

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
