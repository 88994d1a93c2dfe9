#pragma once

#include <string>
#include <vector>

// The sound devices qx-cli's devices command lists, as text and as JSON.

// One device as the list writes it. Plain data, filled by the front end from the sound system.
struct DeviceListEntry {
    std::string hostApi;
    std::string name;   // valid UTF-8
    std::string label;  // "host: name", with what a terminal cannot show escaped
    int outputChannels = 0;
    int inputChannels = 0;
    std::vector<int> outputRates;  // Hz, ascending; empty when it does not play stereo
    std::vector<int> inputRates;   // the same for recording
    bool defaultOutput = false;
    bool defaultInput = false;
};

// Writes the devices' list, the whole text including its last newline.
using DeviceListWriter = std::string (*)(const std::vector<DeviceListEntry>& devices);

// Each device's label and default role, then a line for each direction it serves with its
// channels and rates; a sentence when there is none. Any thread.
std::string TextDeviceList(const std::vector<DeviceListEntry>& devices);

// One line of JSON: {"devices":[...]} with each device's keys in alphabetical order. Any thread.
std::string JsonDeviceList(const std::vector<DeviceListEntry>& devices);
