#pragma once

#include <utility>
#include <vector>

#include "audio/sound_device.h"

namespace qx_test {

// A stereo device of host API `host` called `name` that records at the rates `in` and plays at
// `out` (none: not in that direction), the host's default for both when `isDefault` is set.
inline SoundDevice Device(const char* host, const char* name, std::vector<int> in,
                          std::vector<int> out, bool isDefault = false) {
    SoundDevice d;
    d.id = {host, name};
    d.inputChannels = in.empty() ? 0 : 2;
    d.outputChannels = out.empty() ? 0 : 2;
    d.inputRates = std::move(in);
    d.outputRates = std::move(out);
    d.defaultInput = d.defaultOutput = isDefault;
    return d;
}

}  // namespace qx_test
