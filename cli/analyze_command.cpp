#include "cli/analyze_command.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "cli/analyze_vector.h"
#include "cli/calibration_options.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/engine_session.h"
#include "cli/measurement_options.h"
#include "cli/recording_check.h"
#include "cli/stored_settings.h"
#include "cli/stream_format.h"
#include "cli/vector_method.h"
#include "cli/wav_file.h"
#include "run/run_setup.h"
#include "writers/reading_format.h"

namespace {

struct Stage {
    std::unique_ptr<WavReader> file;
    MeasureMode mode;
    std::unique_ptr<RecordingCheck> check;
};

}  // namespace

int RunAnalyze(const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line(
        "analyze [options] --open OPEN.wav --short SHORT.wav DUT.wav",
        "Measures from recordings of the meter's two inputs (16-bit stereo PCM WAV at 44100 Hz; "
        "left the drive, right the sense) made while the signal of `qx-cli generate` played. "
        "Every whole block of 16250 frames of OPEN.wav is analysed in \"Calibrating open\", "
        "then those of SHORT.wav in \"Calibrating short\", then those of DUT.wav in the "
        "measuring mode, in one continuous run; the reading is that of the last block.\n\n"
        "JSON output is one object with the keys resistance_ohm, inductance_mh, "
        "capacitance_uf, err_open, err_short and blocks (err_open and err_short are the Err "
        "figures of the last block of each calibration; blocks counts every block analysed); "
        "--per-block puts one object per block on the lines before it. With --format csv, "
        "--per-block prints the block table, whose last row is the reading.\n\n"
        "With --method vector the recordings may be WAV or any other file libsndfile reads, "
        "stereo, 16-, 24- or 32-bit integer or floating point, all at one sample rate from "
        "8000 to 192000 Hz; a block lasts as long as at 44100 Hz (0.368 s). An optional load "
        "step (--load with --load-ohm) comes between SHORT.wav and DUT.wav. The reading at "
        "each tone is the mean of the last run of steady blocks of DUT.wav (neither settling "
        "after a change of leads nor clipped), each weighted by its uncertainty; text shows "
        "|Z|, phase, R, X, L or C, D, Q and the parallel model with their uncertainties, at "
        "the digits these support. Its JSON object holds the series model at the first tone "
        "(frequency_hz, resistance_ohm, reactance_ohm, impedance_ohm, phase_deg, "
        "inductance_mh, capacitance_uf, dissipation, quality, uncertainty_ohm and more), "
        "the same for each tone in tones, and the calibration states; numbers at full "
        "precision. A silent or clipped channel, a load that reads as open or short, or "
        "recordings of different rates are errors.");
    line.AddExample("analyze --rserial 1k --open open.wav --short short.wav dut.wav",
                    "Measure from three recordings with a 1 kohm R serial.");
    line.AddExample("analyze --sweep --open open.wav --short short.wav dut.wav",
                    "The impedance sweep from recordings (see analyze --sweep --help).");
    line.AddValueOption("open", "OPEN.wav", "Recording with the leads open.");
    line.AddValueOption("short", "SHORT.wav", "Recording with the leads shorted.");
    line.AddValueOption("load", "LOAD.wav",
                        "Recording with a known resistor between the leads (--method vector, "
                        "with --load-ohm).");
    AddLoadOhmOption(line,
                     "The known resistor of LOAD.wav, in ohms (with --calibration: of the "
                     "calibration's load step).");
    AddCalibrationOption(line,
                         "With --method vector, the open, short (and load) steps of a "
                         "calibration that `qx-cli calibrate` wrote, in place of --open, --short "
                         "and --load; refused when it was made at another rate, R serial, "
                         "tones, Reverse Input or known resistor.");
    AddParameterOptions(line, true);
    AddRunOptions(line, {.blocks = false, .perBlock = true});
    line.AddPositional("DUT.wav", "Recording with the device between the leads.");
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    const std::vector<std::string> files = line.Positional();
    if (files.size() != 1) {
        throw UsageError("analyze needs exactly one device recording (see qx-cli analyze --help)");
    }
    const bool calibrated = line.IsSet("calibration");
    if (calibrated && (line.IsSet("open") || line.IsSet("short") || line.IsSet("load"))) {
        throw UsageError("--calibration takes the place of --open, --short and --load");
    }
    if (!calibrated && (!line.IsSet("open") || !line.IsSet("short"))) {
        throw UsageError("analyze needs --open OPEN.wav and --short SHORT.wav (or --calibration)");
    }
    const StoredParameters stored = LoadStoredParameters();
    const MeasurementParameters p = ResolveParameters(line, stored.values, true);
    const RunOptions run = ResolveRunOptions(line);
    CheckMethodFits(run, p);
    CheckVectorOnly(line, run, {"load", "load-ohm", "calibration"});
    if (run.vector) {
        if (!calibrated && line.IsSet("load") != line.IsSet("load-ohm")) {
            throw UsageError(
                "--load and --load-ohm go together: the load step needs the "
                "recording and the resistor's value");
        }
        const VectorRecordings recordings{calibrated ? "" : line.Value("open"),
                                          calibrated ? "" : line.Value("short"),
                                          line.IsSet("load") ? line.Value("load") : "",
                                          ResolveLoadOhm(line),
                                          files[0],
                                          calibrated ? line.Value("calibration") : ""};
        WarnAboutStoredParameters(stored, line, true, io.err);
        return AnalyzeVector(recordings, p, run, io);
    }

    const int blockFrames = StreamFormat{}.BlockFrames();
    Stage stages[] = {{nullptr, MODE_CAL_OPEN, nullptr},
                      {nullptr, MODE_CAL_SHORT, nullptr},
                      {nullptr, run.method, nullptr}};
    const std::string paths[] = {line.Value("open"), line.Value("short"), files[0]};
    for (int i = 0; i < 3; ++i) {
        stages[i].file = std::make_unique<WavReader>(paths[i], STREAM_SAMPLE_RATE);
        stages[i].check =
            std::make_unique<RecordingCheck>(paths[i], stages[i].mode, p.reverseInput);
        if (stages[i].file->Frames() < blockFrames) {
            throw InputError(paths[i] + ": " + std::to_string(stages[i].file->Frames()) +
                             " frames; at least one block of " + std::to_string(blockFrames) +
                             " frames is needed");
        }
    }
    WarnAboutStoredParameters(stored, line, true, io.err);

    ReadingPrinter printer(io.out, io.err, run.format, run.perBlock);
    RunSummary summary;
    EngineSession session;
    session.StartOffline(MODE_CAL_OPEN, p);
    std::vector<std::int16_t> block(static_cast<std::size_t>(session.BlockSampleCount()));
    const std::size_t frames = static_cast<std::size_t>(session.BlockFrames());
    for (Stage& stage : stages) {
        session.SelectMode(stage.mode);
        int analysed = 0;
        while (stage.file->Read(block.data(), frames) == frames) {
            stage.check->Add(block.data(), frames);
            const BlockReading reading{stage.mode, summary.blocks + 1,
                                       session.AnalyseBlock(block.data())};
            RecordBlock(summary, reading);
            printer.Block(reading);
            ++analysed;
        }
        // The header promised a whole block, but the data ended before it.
        if (analysed == 0) {
            throw InputError(stage.file->Path() +
                             ": the samples end before the first block is whole");
        }
    }
    // Leads in one state for two stages measure nothing: the calibration divides by zero and
    // the table holds no value a part could give.
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (stages[i].check->Fingerprint() == stages[j].check->Fingerprint()) {
                throw InputError(paths[i] + " and " + paths[j] +
                                 " hold the same samples; the open leads, the shorted leads and "
                                 "the device each need a recording of their own");
            }
        }
    }
    printer.Summary(summary);
    for (const Stage& stage : stages) {
        const std::string problem = stage.check->Problem();
        if (!problem.empty()) {
            io.err << "qx-cli: warning: " << problem << std::endl;
        }
    }
    return 0;
}
