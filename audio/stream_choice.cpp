/*
 * Checks a wanted stream choice against a device list. The output level is checked first, then the
 * output device and then the input device, all filling one SettledChoice with a note for each
 * missing device and at most one refusal.
 */
#include "audio/stream_choice.h"

#include <cstdio>

#include "audio/printable_text.h"
#include "engine/output_level.h"

namespace {

const char* DirectionWord(WaveDirection direction) {
    return direction == WaveDirection::Output ? "output" : "input";
}

// The device that will open for `id`: the chosen one, or the default when it is gone.
void SettleDevice(const std::vector<SoundDevice>& devices, WaveDirection direction,
                  SoundDeviceId& id, int sampleRate, SettledChoice& settled) {
    const SoundDevice* device = FindDevice(devices, direction, id);
    // A missing default id adds no note. If no device serves that direction, nothing is judged
    // further.
    if (device == nullptr && !id.IsDefault()) {
        settled.notes.push_back(std::string("The ") + DirectionWord(direction) + " device \"" +
                                PrintableText(DeviceLabel(id)) +
                                "\" is not available; the default " + DirectionWord(direction) +
                                " device is used instead.");
        id = SoundDeviceId{};
        device = FindDevice(devices, direction, id);
    }
    // A refusal already recorded ends the check here, so when both directions refuse the rate,
    // only the output's message is kept.
    if (device == nullptr || device->Takes(direction, sampleRate) ||
        settled.status == ChoiceStatus::RateRefused) {
        return;
    }
    settled.status = ChoiceStatus::RateRefused;
    // A default device is named by the device's own label, so the user sees which device the host
    // picked.
    const std::string which =
        id.IsDefault() ? std::string("The default ") + DirectionWord(direction) + " device (\"" +
                             PrintableText(DeviceLabel(device->id)) + "\")"
                       : std::string("The ") + DirectionWord(direction) + " device \"" +
                             PrintableText(DeviceLabel(id)) + "\"";
    settled.refusal = which +
                      (direction == WaveDirection::Output ? " does not play" : " does not record") +
                      " at " + std::to_string(sampleRate) + " Hz; it takes " +
                      RateList(device->Rates(direction)) + ".";
}

}  // namespace

SettledChoice SettleChoice(const std::vector<SoundDevice>& devices, const StreamChoice& wanted) {
    SettledChoice settled;
    settled.choice = wanted;
    // A bad level returns at once: no device is checked and no notes are made.
    if (!IsOutputLevel(wanted.outputLevelDb)) {
        char text[96];
        std::snprintf(text, sizeof text, "The output level must be from -40 to 0 dB, not %g dB.",
                      wanted.outputLevelDb);
        settled.status = ChoiceStatus::LevelRefused;
        settled.refusal = text;
        return settled;
    }
    SettleDevice(devices, WaveDirection::Output, settled.choice.output, wanted.sampleRate, settled);
    SettleDevice(devices, WaveDirection::Input, settled.choice.input, wanted.sampleRate, settled);
    return settled;
}

StreamChoice WithDefaultDevicesNamed(StreamChoice choice, const std::vector<SoundDevice>& devices) {
    for (const SoundDevice& device : devices) {
        // The loop does not stop at the first default, so if several devices carry the flag the
        // last one wins. An id that is already named is left unchanged.
        if (device.defaultInput && choice.input.IsDefault()) {
            choice.input = device.id;
        }
        if (device.defaultOutput && choice.output.IsDefault()) {
            choice.output = device.id;
        }
    }
    return choice;
}
