#include "cli/measure_command.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/duplex_audio.h"
#include "audio/portaudio_wave_system.h"
#include "cli/calibration_options.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/descriptor_output.h"
#include "cli/engine_session.h"
#include "cli/measurement_options.h"
#include "cli/message_collector.h"
#include "cli/sound_card_options.h"
#include "cli/stored_settings.h"
#include "cli/vector_method.h"
#include "engine/measure_mode_key.h"
#include "engine/message_sink.h"
#include "run/measurement_run.h"
#include "run/sound_card_setup.h"
#include "writers/reading_format.h"
#include "writers/vector_format.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kNoBlockTimeout = std::chrono::seconds(5);
constexpr auto kStoppedProcess = std::chrono::seconds(1);

struct Stage {
    MeasureMode mode;
    std::string instruction;
    VectorStage vectorStage;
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

// A warning on `err` for block number `block` when the sound card dropped blocks before it.
void WarnOfDroppedBlocks(const BlockRecord& record, int block, std::ostream& err) {
    if (record.droppedBefore > 0) {
        err << "qx-cli: warning: the sound card dropped " << record.droppedBefore
            << (record.droppedBefore == 1 ? " block" : " blocks") << " before block " << block
            << "; its reading may not rest on one steady signal" << std::endl;
    }
}

// Waits for `count` blocks and hands each record to `take`. Blocks from `first` on count; the
// caller passes over a block that may have begun under the previous mode.
void CollectBlocks(const MeasurementRun& run, std::uint64_t first, int count,
                   const std::function<void(const BlockRecord&)>& take) {
    std::uint64_t next = first;
    auto lastBlock = Clock::now();
    auto lastLook = lastBlock;
    while (next < first + static_cast<std::uint64_t>(count)) {
        if (run.Stalled()) {
            throw InputError("the sound card stopped passing blocks");
        }
        const std::uint64_t reported = run.Published();
        const auto now = Clock::now();
        // A look far later than the polls allow: this process was stopped (Ctrl-Z, a paused
        // machine), and the card gets its whole time again from now.
        if (now - lastLook > kStoppedProcess) {
            lastBlock = now;
        }
        lastLook = now;
        if (reported <= next) {
            if (now - lastBlock > kNoBlockTimeout) {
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

// Writes the settled steps of a calibrate run to `output`; throws InputError naming the step
// that did not settle. Main thread.
int WriteCalibration(const VectorCalibration& values, const CalibrationContext& context,
                     const std::string& output, const RunOptions& run, CommandIo& io) {
    const char* unsettled = !values.hasOpen                             ? "open"
                            : !values.hasShort                          ? "short"
                            : context.loadOhms > 0.0 && !values.hasLoad ? "load"
                                                                        : nullptr;
    if (unsettled != nullptr) {
        throw InputError(std::string("the ") + unsettled + " step did not settle in " +
                         std::to_string(run.blocksPerStage) +
                         " blocks; nothing was written (try more --blocks)");
    }
    StoredCalibration stored;
    stored.context = context;
    stored.values = values;
    stored.savedAt = static_cast<std::int64_t>(std::time(nullptr));
    const std::string problem = SaveCalibration(output, stored);
    if (!problem.empty()) {
        throw InputError(problem);
    }
    io.out << "Calibration (open, short" << (values.hasLoad ? ", load" : "") << ") written to "
           << output << std::endl;
    return 0;
}

// What a run on the sound card is for.
enum class Purpose { Measure, Calibrate };

int RunStagesOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io,
                Purpose purpose);

}  // namespace

int RunMeasure(const std::vector<std::string>& args, CommandIo& io) {
    return RunMeasureOn(nullptr, args, io);
}

int RunMeasureOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io) {
    return RunStagesOn(system, args, io, Purpose::Measure);
}

int RunCalibrate(const std::vector<std::string>& args, CommandIo& io) {
    return RunCalibrateOn(nullptr, args, io);
}

int RunCalibrateOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io) {
    return RunStagesOn(system, args, io, Purpose::Calibrate);
}

namespace {

// The command line of `purpose`.
void DeclareOptions(CommandLine& line, Purpose purpose) {
    AddParameterOptions(line, true);
    AddSoundCardOptions(line, true);
    AddRunOptions(line, {.blocks = true, .perBlock = false});
    if (purpose == Purpose::Calibrate) {
        AddLoadOhmOption(line,
                         "A load step after the shorted leads: a known resistor of OHMS, which "
                         "corrects R serial for the card's input loading.");
        line.AddValueOption("output", "FILE",
                            "Where to write the calibration (default: calibration.txt in "
                            "$XDG_DATA_HOME/Brennadel/QX, ~/.local/share without it).");
    } else {
        AddLoadOhmOption(line,
                         "With --method vector, a load step between the shorted leads and the "
                         "device: a known resistor of OHMS, which corrects R serial for the "
                         "card's input loading.");
        AddCalibrationOption(line,
                             "With --method vector, the open, short (and load) steps of a "
                             "calibration that `qx-cli calibrate` wrote, in place of those "
                             "stages; refused when it was made with other devices, rate, level, "
                             "R serial, tones, Reverse Input or known resistor.");
    }
    line.AddFlag("no-prompt", "Do not wait for Enter before each stage.");
}

int RunStagesOn(WaveSystem* system, const std::vector<std::string>& args, CommandIo& io,
                Purpose purpose) {
    const bool calibrating = purpose == Purpose::Calibrate;
    CommandLine calibrateLine(
        "calibrate [options]",
        "Learns the vector method's open and short corrections (and with --load-ohm its load "
        "step) live with the sound card, as `measure` does before the device, and writes them "
        "with their context (devices, rate, output level, R serial, tones, Reverse Input, the "
        "known resistor and its tolerance, the time) to a calibration file, whole or not at all. "
        "`measure --calibration FILE` and `analyze --calibration FILE` then start from it in "
        "place of those stages. A step that does not settle within the blocks given is not "
        "written.");
    calibrateLine.AddExample("calibrate --load-ohm 100",
                             "Open, short and a 100 ohm load, kept in the data folder.");
    CommandLine measureLine(
        "measure [options]",
        "Measures live with the sound card (the default devices at 44100 Hz, or the meter's "
        "stored choice, or the devices, rate and level given): plays the test signal on the "
        "line output "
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
    measureLine.AddExample("measure --rserial 100 --f1 1k --f2 10k",
                           "Measure live at 1 kHz and 10 kHz.");
    measureLine.AddExample("measure --method vector --load-ohm 100 --rate 96k",
                           "The vector method with a load step at 96 kHz.");
    measureLine.AddExample("measure --calibration cal.txt",
                           "The device alone, with the calibration in cal.txt.");
    CommandLine& line = calibrating ? calibrateLine : measureLine;
    DeclareOptions(line, purpose);
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    const char* command = calibrating ? "calibrate" : "measure";
    if (!line.Positional().empty()) {
        throw UsageError(std::string(command) + " takes no file, but got '" +
                         line.Positional().front() + "'");
    }
    const StoredParameters stored = LoadStoredParameters();
    const MeasurementParameters p = ResolveParameters(line, stored.values, true);
    std::vector<SoundCardRefusal> refusedCard;
    const StoredSoundCard storedCard = LoadStoredSoundCard();
    const UnusableSoundCardValues unusableCard = LoadUnusableSoundCardValues();
    const int rate = ResolveSampleRate(line, storedCard, unusableCard, refusedCard);
    const double levelDb = ResolveOutputLevel(line, storedCard, unusableCard, refusedCard);
    RunOptions run = ResolveRunOptions(line);
    if (!line.IsSet("blocks")) {
        run.blocksPerStage = BlocksLastingAsAt44100(run.blocksPerStage, rate);
    }
    CheckMethodFits(run, p);
    if (calibrating && !run.vector) {
        throw UsageError("calibrate keeps the vector method's steps only; drop --method");
    }
    CheckVectorOnly(line, run, {"load-ohm", "calibration"});
    const double loadOhm = ResolveLoadOhm(line);
    const bool useCalibration = !calibrating && line.IsSet("calibration");
    const std::string output = !calibrating           ? std::string()
                               : line.IsSet("output") ? line.Value("output")
                                                      : DefaultCalibrationFile();
    WarnAboutStoredParameters(stored, line, true, io.err);
    WarnAboutStoredSoundCard(refusedCard, io.err);
    const bool wait = !line.IsSet("no-prompt");

    // Sound libraries start only once the command line is known to be good.
    std::unique_ptr<PortAudioWaveSystem> soundCard;
    if (system == nullptr) {
        soundCard = std::make_unique<PortAudioWaveSystem>();
        system = soundCard.get();
    }
    // Devices are looked up only now, among what the sound system offers, and the choice is
    // settled before the user is asked to wire anything.
    StreamChoice choice;
    if (DevicesNamed(line) || !ChoiceFromStored(storedCard).DefaultDevicesAndRate() ||
        rate != STANDARD_SAMPLE_RATE) {
        const std::vector<SoundDevice> devices = system->Devices();
        choice = ResolveDevices(line, storedCard, devices, rate);
        const SettledChoice settled = SettleChoice(devices, choice);
        if (settled.status != ChoiceStatus::Ready) {
            throw InputError(settled.refusal);
        }
        for (const std::string& note : settled.notes) {
            io.err << "qx-cli: warning: " << note << std::endl;
        }
        choice = settled.choice;
    }
    choice.outputLevelDb = levelDb;
    // A calibration names the devices themselves, so a new default device is caught too.
    const StreamChoice named =
        calibrating || useCalibration ? WithDefaultDevicesNamed(choice, system->Devices()) : choice;
    const CalibrationContext context = RunContext(p, rate, run, loadOhm, &named);
    VectorCalibration kept;
    if (useCalibration) {
        kept = UseCalibration(line.Value("calibration"), context, io.err);
    }
    MessageCollector messages;
    ReadingPrinter printer(io.out, io.err, run.format, true);
    RunSummary summary;
    VectorPrinter vectorPrinter(io.out, io.err, run.format, true, run.verbose, io.charset);
    VectorRunLog vectorLog(p.reverseInput, loadOhm, BudgetOf(run, p.seriesResistance));
    CDuplexAudio audio(*system);
    audio.self = &audio;
    if (run.vector) {
        CheckVectorSetup(p, FormatOf(audio));
    }
    // Declared after the stream, so that the run stops it before it goes away.
    EngineSession session(&audio);

    std::vector<Stage> stages;
    if (!useCalibration) {
        stages.push_back(
            {MODE_CAL_OPEN, "Leave the leads open, with nothing between them.", VectorStage::Open});
        stages.push_back({MODE_CAL_SHORT, "Short the leads together.", VectorStage::Short});
    }
    if (loadOhm > 0.0 && !useCalibration) {
        char text[128];
        std::snprintf(text, sizeof text, "Connect the known resistor of %g ohm between the leads.",
                      loadOhm);
        stages.push_back({run.method, text, VectorStage::Load});
    }
    if (!calibrating) {
        stages.push_back(
            {run.method, "Connect the device between the leads.", VectorStage::Device});
    }
    session.Run().KeepCalibration(kept);
    for (const Stage& stage : stages) {
        std::uint64_t first = 0;
        if (&stage == &stages.front()) {
            Prompt(io, stage.instruction, wait);
            const StartResult started = session.Start(stage.mode, p, choice);
            for (const std::string& note : session.Run().ChoiceNotes()) {
                io.err << "qx-cli: warning: " << note << std::endl;  // gone since settled
            }
            switch (started) {
                case StartResult::Started:
                    break;
                case StartResult::ChoiceUnavailable:
                    throw InputError(session.Run().ChoiceRefusal());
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
            io.err << MeasureModeCaption(stage.mode);
        }
        io.err << ": " << run.blocksPerStage << " blocks..." << std::endl;
        vectorLog.BeginStage(stage.vectorStage, "the sound card");
        CollectBlocks(session.Run(), first, run.blocksPerStage, [&](const BlockRecord& record) {
            if (run.vector) {
                vectorLog.Add(record);
                vectorPrinter.Block(++summary.blocks, stage.vectorStage, record.vector);
            } else {
                const BlockReading block{stage.mode, summary.blocks + 1, ReadingOf(record)};
                RecordBlock(summary, block);
                printer.Block(block);
            }
            WarnOfDroppedBlocks(record, summary.blocks, io.err);
            CheckOutput(io.out);  // no point measuring on for output nobody gets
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
    if (calibrating) {
        return WriteCalibration(session.Run().Calibration(), context, output, run, io);
    }
    if (run.vector) {
        const VectorResult result = vectorLog.Result();
        vectorPrinter.Summary(result);
        vectorLog.CheckResult(result, p.seriesResistance, FormatOf(audio).sampleRate);
    } else {
        printer.Summary(summary);
    }
    return 0;
}

}  // namespace
