#include "cli/measure_command.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/engine_session.h"
#include "cli/measurement_options.h"
#include "cli/reading_format.h"
#include "cli/stored_settings.h"
#include "cli/vector_format.h"
#include "cli/vector_method.h"
#include "engine/message_sink.h"
#include "run/measurement_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kNoBlockTimeout = std::chrono::seconds(5);

struct Stage {
    MeasureMode mode;
    std::string instruction;
    VectorStage vectorStage;
};

// Routes the audio layer's messages into one string while a command runs, and restores the
// default on the way out.
class MessageCollector {
  public:
    MessageCollector() {
        SetMessageSink([this](MessageStyle, const std::string&, const std::string& text) {
            messages_ += (messages_.empty() ? "" : "; ") + text;
        });
    }
    ~MessageCollector() { SetMessageSink({}); }
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;

    std::string Take(const std::string& fallback) {
        std::string text = messages_.empty() ? fallback : messages_;
        messages_.clear();
        return text;
    }

  private:
    std::string messages_;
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

// Waits for `count` blocks and hands each record to `take`. Blocks from `first` on count; the
// caller passes over a block that may have begun under the previous mode.
void CollectBlocks(const MeasurementRun& run, std::uint64_t first, int count,
                   const std::function<void(const BlockRecord&)>& take) {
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
            take(record);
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
        "readings to stdout.\n\n"
        "With --method vector every block shows |Z| and phase at the first tone and whether it "
        "is a reading or settling; --load-ohm adds a stage between the shorted leads and the "
        "device that asks for a known resistor. The final reading is the mean of the last run "
        "of steady blocks of the device stage, each weighted by its uncertainty, in the "
        "output of `qx-cli analyze --method vector`.");
    AddParameterOptions(line, true);
    AddRunOptions(line, {.blocks = true, .perBlock = false});
    AddLoadOhmOption(line,
                     "With --method vector, a load step between the shorted leads and the "
                     "device: a known resistor of OHMS, which corrects R serial for the card's "
                     "input loading.");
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
    CheckVectorOnly(line, run, {"load-ohm"});
    const double loadOhm = ResolveLoadOhm(line);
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
    VectorPrinter vectorPrinter(io.out, io.err, run.format, true);
    VectorRunLog vectorLog(p.reverseInput, loadOhm);
    CDuplexAudio audio(*system);
    audio.self = &audio;
    if (run.vector) {
        CheckVectorSetup(p, FormatOf(audio));
    }
    // Declared after the stream, so that the run stops it before it goes away.
    EngineSession session(&audio);

    std::vector<Stage> stages = {
        {MODE_CAL_OPEN, "Leave the leads open, with nothing between them.", VectorStage::Open},
        {MODE_CAL_SHORT, "Short the leads together.", VectorStage::Short},
    };
    if (loadOhm > 0.0) {
        char text[128];
        std::snprintf(text, sizeof text, "Connect the known resistor of %g ohm between the leads.",
                      loadOhm);
        stages.push_back({run.method, text, VectorStage::Load});
    }
    stages.push_back({run.method, "Connect the device between the leads.", VectorStage::Device});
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
            if (stage.vectorStage == VectorStage::Load) {
                session.Run().BeginLoad(loadOhm);
            }
            // The block under analysis now may have begun under the previous mode.
            first = session.Run().Published() + 1;
        }
        if (run.vector) {
            io.err << VectorStageCaption(stage.vectorStage);
        } else {
            io.err << ModeCaption(stage.mode);
        }
        io.err << ": " << run.blocksPerStage << " blocks..." << std::endl;
        vectorLog.BeginStage(stage.vectorStage, "the sound card");
        CollectBlocks(session.Run(), first, run.blocksPerStage, [&](const BlockRecord& record) {
            if (run.vector) {
                vectorLog.Add(record);
                vectorPrinter.Block(++summary.blocks, stage.vectorStage, record.vector);
                return;
            }
            const BlockReading block{stage.mode, summary.blocks + 1, ReadingOf(record)};
            RecordBlock(summary, block);
            printer.Block(block);
        });
        // The load step ends before the leads are rewired, which would teach it other leads.
        session.Run().EndLoad();
        if (run.vector) {
            vectorLog.EndStage();
        }
    }
    session.Run().Stop();
    const std::string closeProblems = messages.Take("");
    if (!closeProblems.empty()) {
        io.err << "qx-cli: warning: " << closeProblems << std::endl;
    }
    if (run.vector) {
        vectorPrinter.Summary(vectorLog.Result());
    } else {
        printer.Summary(summary);
    }
    return 0;
}
