#include "cli/analyze_vector.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/calibration_options.h"
#include "cli/cli_error.h"
#include "cli/engine_session.h"
#include "cli/vector_method.h"
#include "cli/wav_file.h"
#include "writers/vector_format.h"

namespace {

struct Stage {
    VectorStage stage;
    std::unique_ptr<SampleFileReader> file;
};

// One analysed block, kept until every check has passed.
struct Analysed {
    VectorStage stage;
    VectorReading reading;
};

}  // namespace

int AnalyzeVector(const VectorRecordings& files, const MeasurementParameters& parameters,
                  const RunOptions& run, CommandIo& io) {
    std::vector<Stage> stages;
    const bool calibrated = !files.calibration.empty();
    if (!calibrated) {
        stages.push_back({VectorStage::Open, std::make_unique<SampleFileReader>(files.open)});
        stages.push_back(
            {VectorStage::Short, std::make_unique<SampleFileReader>(files.shortCircuit)});
    }
    if (!files.load.empty()) {
        stages.push_back({VectorStage::Load, std::make_unique<SampleFileReader>(files.load)});
    }
    stages.push_back({VectorStage::Device, std::make_unique<SampleFileReader>(files.device)});

    const SampleFileReader& first = *stages.front().file;
    const int rate = first.SampleRate();
    for (const Stage& stage : stages) {
        const SampleFileReader& file = *stage.file;
        if (file.SampleRate() < VECTOR_MIN_SAMPLE_RATE ||
            file.SampleRate() > VECTOR_MAX_SAMPLE_RATE) {
            throw InputError(file.Path() + ": the sample rate is " +
                             std::to_string(file.SampleRate()) +
                             " Hz; the vector method reads 8000 to 192000 Hz");
        }
        if (file.SampleRate() != rate) {
            throw InputError(file.Path() + ": the sample rate is " +
                             std::to_string(file.SampleRate()) + " Hz, but " + first.Path() +
                             " has " + std::to_string(rate) + " Hz; all recordings need one rate");
        }
    }
    const StreamFormat format = VectorFormat(rate);
    CheckVectorSetup(parameters, format);
    const std::size_t frames = static_cast<std::size_t>(format.BlockFrames());
    for (const Stage& stage : stages) {
        if (stage.file->Frames() < static_cast<std::int64_t>(frames)) {
            throw InputError(stage.file->Path() + ": " + std::to_string(stage.file->Frames()) +
                             " frames; at least one block of " + std::to_string(frames) +
                             " frames is needed");
        }
    }

    VectorCalibration kept;
    if (calibrated) {
        kept = UseCalibration(files.calibration,
                              RunContext(parameters, rate, run, files.loadOhm, nullptr), io.err);
    }

    EngineSession session;
    session.Run().KeepCalibration(kept);
    session.StartOffline(calibrated ? run.method : MODE_CAL_OPEN, parameters, format);
    if (session.Run().VectorSetupStatus() != VectorSetupResult::Ok) {
        throw std::logic_error("the vector analysis refused a setup it was checked to take");
    }
    VectorRunLog log(parameters.reverseInput, files.loadOhm,
                     BudgetOf(run, parameters.seriesResistance));
    std::vector<Analysed> analysed;
    std::vector<double> block(2 * frames);
    for (Stage& stage : stages) {
        switch (stage.stage) {
            case VectorStage::Open:
                session.SelectMode(MODE_CAL_OPEN);
                break;
            case VectorStage::Short:
                session.SelectMode(MODE_CAL_SHORT);
                break;
            case VectorStage::Load:
                // The measuring mode learns nothing on the specified path.
                session.SelectMode(run.method);
                session.Run().BeginLoad(files.loadOhm);
                break;
            case VectorStage::Device:
                session.Run().EndLoad();
                session.SelectMode(run.method);
                break;
        }
        log.BeginStage(stage.stage, stage.file->Path());
        int count = 0;
        while (stage.file->Read(block.data(), frames) == frames) {
            const BlockRecord record =
                session.AnalyseScaledBlock(block.data(), stage.file->ClipLevel());
            log.Add(record);
            analysed.push_back({stage.stage, record.vector});
            ++count;
        }
        // The header promised a whole block, but the data ended before it.
        if (count == 0) {
            throw InputError(stage.file->Path() +
                             ": the samples end before the first block is whole");
        }
        log.EndStage();
    }

    VectorPrinter printer(io.out, io.err, run.format, run.perBlock, run.verbose, io.charset);
    int number = 0;
    for (const Analysed& a : analysed) {
        printer.Block(++number, a.stage, a.reading);
    }
    const VectorResult result = log.Result();
    printer.Summary(result);
    log.CheckResult(result, parameters.seriesResistance, format.sampleRate);
    return 0;
}
