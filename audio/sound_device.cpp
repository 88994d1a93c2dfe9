/*
 * Linear searches over the offered rates, a device's per-direction rate lists and a device list,
 * plus the text that names devices and rates for the user.
 */
#include "audio/sound_device.h"

#include <algorithm>

bool IsOfferedSampleRate(int hertz) {
    return std::find(OFFERED_SAMPLE_RATES.begin(), OFFERED_SAMPLE_RATES.end(), hertz) !=
           OFFERED_SAMPLE_RATES.end();
}

std::string DeviceLabel(const SoundDeviceId& id) {
    if (id.IsDefault()) {
        return "the default device";
    }
    // An id with an empty host API shows only its name.
    return id.hostApi.empty() ? id.name : id.hostApi + ": " + id.name;
}

const std::vector<int>& SoundDevice::Rates(WaveDirection direction) const {
    return direction == WaveDirection::Output ? outputRates : inputRates;
}

bool SoundDevice::IsDefault(WaveDirection direction) const {
    return direction == WaveDirection::Output ? defaultOutput : defaultInput;
}

bool SoundDevice::Takes(WaveDirection direction, int hertz) const {
    const std::vector<int>& rates = Rates(direction);
    return std::find(rates.begin(), rates.end(), hertz) != rates.end();
}

const SoundDevice* FindDevice(const std::vector<SoundDevice>& devices, WaveDirection direction,
                              const SoundDeviceId& id) {
    for (const SoundDevice& d : devices) {
        // The default id matches through the device's default flag for this direction, and any
        // other id matches by exact host API and name. The first match that serves the direction
        // wins, so a matching device with no stereo rates is passed over.
        const bool named = id.IsDefault() ? d.IsDefault(direction) : d.id == id;
        if (named && d.Serves(direction)) {
            return &d;
        }
    }
    return nullptr;
}

std::string RateList(const std::vector<int>& rates) {
    if (rates.empty()) {
        return "no rate";
    }
    std::string text;
    for (const int rate : rates) {
        text += (text.empty() ? "" : ", ") + std::to_string(rate);
    }
    return text + " Hz";
}
