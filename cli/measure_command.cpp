#include "cli/measure_command.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/engine_session.h"
#include "cli/measurement_options.h"
#include "cli/message_collector.h"
#include "cli/reading_format.h"
#include "cli/stored_settings.h"
#include "engine/message_sink.h"
#include "run/measurement_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kNoBlockTimeout = std::chrono::seconds(5);

struct Stage {
    MeasureMode mode;
    const char* instruction;
};

// Tells the user what to do, and unless told not to, waits for Enter.
void Prompt(CommandIo& io, const std::string& text, bool wait) {
    io.err << text << (wait ? " Press Enter when ready." : "") << std::endl;
    if (!wait) {
        return;
    }
    std::string line;
    if (!std::getline(io.in, line)) {
        throw InputError(
            "standard input ended before Enter (use --no-prompt to measure without "
            "waiting)");
    }
}

// Waits for `count` blocks analysed in `mode` and prints each. Blocks from `first` on count;
// the caller passes over a block that may have begun under the previous mode.
void CollectBlocks(const MeasurementRun& run, std::uint64_t first, int count, MeasureMode mode,
                   ReadingPrinter& printer, RunSummary& summary) {
    std::uint64_t next = first;
    auto lastBlock = Clock::now();
    while (next < first + static_cast<std::uint64_t>(count)) {
        if (run.Stalled()) {
            throw InputError("the sound card stopped passing blocks");
        }
        const std::uint64_t reported = run.Published();
        if (reported <= next) {
            if (Clock::now() - lastBlock > kNoBlockTimeout) {
                throw InputError("the sound card passed no block for 5 seconds");
            }
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        lastBlock = Clock::now();
        for (; next < reported && next < first + static_cast<std::uint64_t>(count); ++next) {
            BlockRecord record;
            if (run.Read(next, record) != ReadResult::Ok) {
                continue;  // overwritten before it could be printed
            }
            const BlockReading block{mode, summary.blocks + 1, ReadingOf(record)};
            RecordBlock(summary, block);
            printer.Block(block);
        }
    }
}

}  // namespace

int RunMeasure(const std::vector<std::string>& args, CommandIo& io) {
    return RunMeasureOn(nullptr, args, io);
}

int RunMeasureOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line(
        "measure [options]",
        "Measures live with the default sound card: plays the test signal on the line output "
        "and walks through open leads (\"Calibrating open\"), shorted leads (\"Calibrating "
        "short\") and the device (the measuring mode), the given number of blocks each, "
        "printing every block's reading and then the final one. While the leads are rewired "
        "the meter stays in the measuring mode, which learns nothing, so the calibration is "
        "left alone. Instructions go to stderr, "
        "readings to stdout.");
    AddParameterOptions(line, true);
    AddRunOptions(line, {.blocks = true, .perBlock = false});
    line.AddFlag("no-prompt", "Do not wait for Enter before each stage.");
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    if (!line.Positional().empty()) {
        throw UsageError("measure takes no file, but got '" + line.Positional().front() + "'");
    }
    const StoredParameters stored = LoadStoredParameters();
    const MeasurementParameters p = ResolveParameters(line, stored.values, true);
    const RunOptions run = ResolveRunOptions(line);
    CheckMethodFits(run, p);
    WarnAboutStoredParameters(stored, line, true, io.err);
    const bool wait = !line.IsSet("no-prompt");

    // Sound libraries start only once the command line is known to be good.
    std::unique_ptr<PortAudioWaveSystem> soundCard;
    if (system == nullptr) {
        soundCard = std::make_unique<PortAudioWaveSystem>();
        system = soundCard.get();
    }
    MessageCollector messages;
    ReadingPrinter printer(io.out, io.err, run.format, true);
    RunSummary summary;
    CDuplexAudio audio(*system);
    audio.self = &audio;
    // Declared after the stream, so that the run stops it before it goes away.
    EngineSession session(&audio);

    const Stage stages[] = {
        {MODE_CAL_OPEN, "Leave the leads open, with nothing between them."},
        {MODE_CAL_SHORT, "Short the leads together."},
        {run.method, "Connect the device between the leads."},
    };
    for (const Stage& stage : stages) {
        std::uint64_t first = 0;
        if (stage.mode == MODE_CAL_OPEN) {
            Prompt(io, stage.instruction, wait);
            switch (session.Start(MODE_CAL_OPEN, p)) {
                case StartResult::Started:
                    break;
                case StartResult::OutputFailed:
                    throw InputError("cannot play: " + messages.Take("the output did not open"));
                case StartResult::InputFailed:
                    throw InputError("cannot record: " + messages.Take("the input did not open"));
                default:
                    throw std::logic_error("the run refused to start");
            }
        } else {
            // The measuring mode learns nothing, so blocks captured while the user rewires
            // leave the calibration alone.
            session.SelectMode(run.method);
            Prompt(io, stage.instruction, wait);
            session.SelectMode(stage.mode);
            // The block under analysis now may have begun under the previous mode.
            first = session.Run().Published() + 1;
        }
        io.err << ModeCaption(stage.mode) << ": " << run.blocksPerStage << " blocks..."
               << std::endl;
        CollectBlocks(session.Run(), first, run.blocksPerStage, stage.mode, printer, summary);
    }
    session.Run().Stop();
    const std::string closeProblems = messages.Take("");
    if (!closeProblems.empty()) {
        io.err << "qx-cli: warning: " << closeProblems << std::endl;
    }
    printer.Summary(summary);
    return 0;
}
