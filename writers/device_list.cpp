/*
 * Writes the list of sound devices either as readable text or as one line of JSON. The text form
 * gives each device's label with its default role, then a line for each direction that has rates;
 * the JSON form writes every field of each entry, with strings escaped by hand and keys in a fixed
 * alphabetical order.
 */
#include "writers/device_list.h"

#include <string_view>

namespace {

// "44100, 48000 Hz".
std::string RateText(const std::vector<int>& rates) {
    // Puts a comma before every rate but the first: {44100, 48000} gives "44100, 48000 Hz".
    std::string text;
    for (const int rate : rates) {
        text += (text.empty() ? "" : ", ") + std::to_string(rate);
    }
    return text + " Hz";
}

// `text` as a JSON string: quote, backslash and control characters escaped, the rest as it is.
std::string JsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Switches on the char but tests the unsigned byte, so bytes from 0x80 up pass through
        // unchanged and UTF-8 names stay intact.
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 0xf];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string JsonRates(const std::vector<int>& rates) {
    std::string text = "[";
    for (const int rate : rates) {
        // A size above one means a number already follows the opening bracket, so a comma goes
        // before the next.
        text += (text.size() > 1 ? "," : "") + std::to_string(rate);
    }
    return text + "]";
}

const char* JsonBool(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::string TextDeviceList(const std::vector<DeviceListEntry>& devices) {
    if (devices.empty()) {
        return "No sound device plays or records 16-bit stereo.\n";
    }
    std::string text;
    for (const DeviceListEntry& d : devices) {
        text += d.label;
        // Either default role picks a suffix; a device with neither gets only its label.
        if (d.defaultOutput || d.defaultInput) {
            text += d.defaultOutput && d.defaultInput ? " (default output and input)"
                    : d.defaultOutput                 ? " (default output)"
                                                      : " (default input)";
        }
        text += "\n";
        // A direction without rates is left out, so a device that only records has no output line.
        if (!d.outputRates.empty()) {
            text += "  output: " + std::to_string(d.outputChannels) + " channels; " +
                    RateText(d.outputRates) + "\n";
        }
        if (!d.inputRates.empty()) {
            text += "  input:  " + std::to_string(d.inputChannels) + " channels; " +
                    RateText(d.inputRates) + "\n";
        }
    }
    return text;
}

std::string JsonDeviceList(const std::vector<DeviceListEntry>& devices) {
    std::string text = "{\"devices\":[";
    for (std::size_t k = 0; k < devices.size(); ++k) {
        const DeviceListEntry& d = devices[k];
        // Every object but the first starts with a comma.
        text += k == 0 ? "{" : ",{";
        text += std::string("\"default_input\":") + JsonBool(d.defaultInput);
        text += std::string(",\"default_output\":") + JsonBool(d.defaultOutput);
        text += ",\"host_api\":" + JsonString(d.hostApi);
        text += ",\"input_channels\":" + std::to_string(d.inputChannels);
        text += ",\"input_rates\":" + JsonRates(d.inputRates);
        text += ",\"name\":" + JsonString(d.name);
        text += ",\"output_channels\":" + std::to_string(d.outputChannels);
        text += ",\"output_rates\":" + JsonRates(d.outputRates);
        text += "}";
    }
    return text + "]}\n";
}
