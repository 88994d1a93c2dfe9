#pragma once

#include <array>
#include <string>
#include <vector>

#include "audio/wave_direction.h"

// The sample rates the meter offers, in Hz. Every one keeps blocks of 16 250 frames.
inline constexpr std::array<int, 5> OFFERED_SAMPLE_RATES = {44100, 48000, 88200, 96000, 192000};

// The rate the stream runs at unless another is chosen.
inline constexpr int STANDARD_SAMPLE_RATE = 44100;

// Whether `hertz` is one of the offered rates. Any thread.
bool IsOfferedSampleRate(int hertz);

// A sound device as the host names it. Device numbers change between runs, so a device is
// remembered by its host API and name. Both empty: the host's default device.
struct SoundDeviceId {
    std::string hostApi;
    std::string name;

    bool IsDefault() const { return hostApi.empty() && name.empty(); }
    bool operator==(const SoundDeviceId&) const = default;
};

// How the user sees a device: "ALSA: pulse", or "the default device". Any thread.
std::string DeviceLabel(const SoundDeviceId& id);

// One device of the host and what it takes as 16-bit stereo, as the host reported it.
struct SoundDevice {
    SoundDeviceId id;
    int inputChannels = 0;
    int outputChannels = 0;
    std::vector<int> inputRates;   // offered rates it records stereo at, ascending
    std::vector<int> outputRates;  // offered rates it plays stereo at, ascending
    bool defaultInput = false;
    bool defaultOutput = false;

    // The offered rates of a direction. Any thread.
    const std::vector<int>& Rates(WaveDirection direction) const;
    // Whether the device plays (or records) stereo at one offered rate at least. Any thread.
    bool Serves(WaveDirection direction) const { return !Rates(direction).empty(); }
    // Whether it is the host's default device of a direction. Any thread.
    bool IsDefault(WaveDirection direction) const;
    // Whether it takes `hertz` in a direction. Any thread.
    bool Takes(WaveDirection direction, int hertz) const;
};

// The device of `devices` that `id` stands for in `direction`: the host's default device for
// the default id. nullptr when there is none that serves the direction. Any thread.
const SoundDevice* FindDevice(const std::vector<SoundDevice>& devices, WaveDirection direction,
                              const SoundDeviceId& id);

// Rates as the user reads them: "44100, 48000 Hz", or "no rate" for none. Any thread.
std::string RateList(const std::vector<int>& rates);
