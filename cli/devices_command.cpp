#include "cli/devices_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <ostream>

#include "audio/portaudio_wave_system.h"
#include "audio/printable_text.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/format_option.h"
#include "writers/reading_format.h"

namespace {

void PrintText(std::ostream& out, const std::vector<SoundDevice>& devices) {
    if (devices.empty()) {
        out << "No sound device plays or records 16-bit stereo.\n";
        return;
    }
    for (const SoundDevice& d : devices) {
        out << PrintableText(DeviceLabel(d.id));
        if (d.defaultOutput || d.defaultInput) {
            out << (d.defaultOutput && d.defaultInput ? " (default output and input)"
                    : d.defaultOutput                 ? " (default output)"
                                                      : " (default input)");
        }
        out << "\n";
        for (const auto& [direction, word, channels] :
             {std::tuple{WaveDirection::Output, "output:", d.outputChannels},
              std::tuple{WaveDirection::Input, "input: ", d.inputChannels}}) {
            if (d.Serves(direction)) {
                out << "  " << word << " " << channels << " channels; "
                    << RateList(d.Rates(direction)) << "\n";
            }
        }
    }
}

QJsonArray Rates(const std::vector<int>& rates) {
    QJsonArray array;
    for (const int rate : rates) {
        array.append(rate);
    }
    return array;
}

void PrintJson(std::ostream& out, const std::vector<SoundDevice>& devices) {
    QJsonArray list;
    for (const SoundDevice& d : devices) {
        list.append(QJsonObject{
            {"host_api", QString::fromStdString(d.id.hostApi)},
            {"name", QString::fromStdString(d.id.name)},
            {"output_channels", d.outputChannels},
            {"input_channels", d.inputChannels},
            {"output_rates", Rates(d.outputRates)},
            {"input_rates", Rates(d.inputRates)},
            {"default_output", d.defaultOutput},
            {"default_input", d.defaultInput},
        });
    }
    out << QJsonDocument(QJsonObject{{"devices", list}})
               .toJson(QJsonDocument::Compact)
               .toStdString()
        << "\n";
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
    std::unique_ptr<PortAudioWaveSystem> soundSystem;
    if (system == nullptr) {
        soundSystem = std::make_unique<PortAudioWaveSystem>();
        if (!soundSystem->Initialised()) {
            throw InputError("the sound system did not start");
        }
        system = soundSystem.get();
    }
    const std::vector<SoundDevice> devices = system->Devices();
    if (format == FormatId::Json) {
        PrintJson(io.out, devices);
    } else {
        PrintText(io.out, devices);
    }
    return 0;
}
