/*
 * Finds the device of one direction that typed text names, in one pass that sorts devices into
 * exact and partial matches. An exact match is the name or the whole label, compared
 * case-sensitively. A partial match is a label that contains the text once both are lowercased.
 * Exact matches win outright, and partial matches count only when there is no exact one. None at
 * all leaves NoneMatch, listing every device of the direction.
 */
#include "audio/device_match.h"

#include <algorithm>
#include <cctype>

#include "audio/printable_text.h"

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Both callers pass a non-empty list. Two exact matches, such as one name under two host APIs,
// give Ambiguous rather than a pick.
DeviceMatch Result(const std::vector<const SoundDevice*>& matches) {
    DeviceMatch match;
    if (matches.size() == 1) {
        match.result = MatchResult::Found;
        match.id = matches.front()->id;
        return match;
    }
    match.result = MatchResult::Ambiguous;
    for (const SoundDevice* d : matches) {
        match.candidates.push_back(PrintableText(DeviceLabel(d->id)));
    }
    return match;
}

}  // namespace

DeviceMatch MatchDevice(const std::vector<SoundDevice>& devices, WaveDirection direction,
                        const std::string& text) {
    std::vector<const SoundDevice*> exact, partial;
    const std::string wanted = Lower(text);
    for (const SoundDevice& d : devices) {
        if (!d.Serves(direction)) {
            continue;
        }
        const std::string label = DeviceLabel(d.id);
        if (d.id.name == text || label == text) {
            exact.push_back(&d);
        } else if (!wanted.empty() && Lower(label).find(wanted) != std::string::npos) {
            partial.push_back(&d);
        }
    }
    if (!exact.empty()) {
        return Result(exact);
    }
    if (!partial.empty()) {
        return Result(partial);
    }
    DeviceMatch none;
    for (const SoundDevice& d : devices) {
        if (d.Serves(direction)) {
            none.candidates.push_back(PrintableText(DeviceLabel(d.id)));
        }
    }
    return none;
}
