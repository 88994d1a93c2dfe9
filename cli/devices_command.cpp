/*
 * Implements the devices command: it parses --format, asks a WaveSystem for its devices, copies
 * each into a DeviceListEntry with text made valid or printable, and writes them in the chosen
 * format. The system comes from the caller or, when that is null, is a PortAudioWaveSystem started
 * for this call and destroyed when the call returns.
 */
#include "cli/devices_command.h"

#include <QString>

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "audio/portaudio_wave_system.h"
#include "audio/printable_text.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/format_option.h"
#include "writers/device_list.h"
#include "writers/format_list.h"

namespace {

// `text` as valid UTF-8: what is not becomes U+FFFD.
std::string ValidUtf8(const std::string& text) {
    // The round trip through QString replaces bytes that are not valid UTF-8, so every writer
    // receives valid UTF-8 for host API and name.
    return QString::fromStdString(text).toStdString();
}

std::vector<DeviceListEntry> ListEntries(const std::vector<SoundDevice>& devices) {
    std::vector<DeviceListEntry> entries;
    entries.reserve(devices.size());
    for (const SoundDevice& d : devices) {
        DeviceListEntry e;
        e.hostApi = ValidUtf8(d.id.hostApi);
        e.name = ValidUtf8(d.id.name);
        // The label goes through PrintableText, while the host API and name only get the UTF-8
        // repair.
        e.label = PrintableText(DeviceLabel(d.id));
        e.outputChannels = d.outputChannels;
        e.inputChannels = d.inputChannels;
        // Rates are kept per direction, since a device may take different rates for playing and
        // for recording.
        e.outputRates = d.Rates(WaveDirection::Output);
        e.inputRates = d.Rates(WaveDirection::Input);
        e.defaultOutput = d.defaultOutput;
        e.defaultInput = d.defaultInput;
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

int RunDevices(const std::vector<std::string>& args, CommandIo& io) {
    return RunDevicesOn(nullptr, args, io);
}

int RunDevicesOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line("devices [options]",
                     "Lists the sound devices that play or record 16-bit stereo, each with its "
                     "host API, its channels and the sample rates it takes (of 44100, 48000, "
                     "88200, 96000 and 192000 Hz), as the sound system answers now. "
                     "`measure --output-device` and `--input-device` take a device's name, or a "
                     "part of it that no other device of that direction has.");
    line.AddExample("devices --format json", "The devices as JSON.");
    line.AddValueOption("format", FormatNames(DataKind::DeviceList, "|"),
                        "Output format (default text).");
    // False means the help was written, which is a success.
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    if (!line.Positional().empty()) {
        throw UsageError("devices takes no argument, but got '" + line.Positional().front() + "'");
    }
    FormatId format = FormatId::Text;
    if (line.IsSet("format")) {
        format = ResolveFormat(line.Value("format"), DataKind::DeviceList).id;
    }
    // Owns the sound system only when none was passed in; it lives to the end of the call, past
    // the Devices() call below.
    std::unique_ptr<PortAudioWaveSystem> soundSystem;
    if (system == nullptr) {
        soundSystem = std::make_unique<PortAudioWaveSystem>();
        // A sound system that did not start counts as an unusable sound card: exit 1.
        if (!soundSystem->Initialised()) {
            throw InputError("the sound system did not start");
        }
        system = soundSystem.get();
    }
    io.out << FormatOf(format).devices(ListEntries(system->Devices()));
    return 0;
}
