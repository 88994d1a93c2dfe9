#include "cli/sweep_calibration.h"

#include <cstdint>
#include <ctime>

#include "audio/stream_choice.h"
#include "cli/cli_error.h"
#include "engine/calibration_file.h"

void AddSweepCalibrationOption(CommandLine& line, const std::string& description) {
    line.AddValueOption("calibration", "FILE", description);
}

SweepCalibrationContext SweepRunContext(const SweepRunSetup& setup,
                                        const std::vector<SoundDevice>* devices) {
    SweepCalibrationContext c;
    if (devices != nullptr) {
        const StreamChoice named = WithDefaultDevicesNamed(StreamChoice{}, *devices);
        c.inputDevice = DeviceLabel(named.input);
        c.outputDevice = DeviceLabel(named.output);
    }
    c.plan = setup.plan;
    c.seriesResistance = setup.seriesResistance;
    c.reverseInput = setup.reverse ? 1 : 0;
    c.loadOhms = setup.loadOhms;
    c.loadTolerancePercent = setup.loadOhms > 0.0 ? 100.0 * setup.loadTolerance : 0.0;
    return c;
}

void UseSweepCalibration(const std::string& path, const SweepCalibrationContext& context,
                         SweepRun& run, std::ostream& err) {
    SweepCalibrationRead read = LoadSweepCalibration(path);
    if (!read.ok) {
        throw InputError(read.error);
    }
    StoredSweepCalibration& c = read.calibration;
    const std::vector<std::string> differences = SweepContextDifferences(c.context, context);
    if (!differences.empty()) {
        std::string line = path + ": the sweep calibration does not fit this sweep (";
        for (std::size_t i = 0; i < differences.size(); ++i) {
            line += (i == 0 ? "" : "; ") + differences[i];
        }
        throw InputError(line + ")");
    }
    const bool load = !c.load.empty();
    run.UseStandard(SweepStage::Open, std::move(c.open));
    run.UseStandard(SweepStage::Short, std::move(c.shortCircuit));
    if (load) {
        run.UseStandard(SweepStage::Load, std::move(c.load));
    }
    err << "Using the sweep calibration of " << path << " (open, short" << (load ? ", load" : "")
        << "), made " << CalibrationAge(c.savedAt, static_cast<std::int64_t>(std::time(nullptr)))
        << " ago." << std::endl;
}

void WriteSweepCalibration(const SweepRun& run, const SweepCalibrationContext& context,
                           const std::string& path, std::ostream& out) {
    StoredSweepCalibration stored;
    stored.context = context;
    stored.open = run.StageRatios(SweepStage::Open).steps;
    stored.shortCircuit = run.StageRatios(SweepStage::Short).steps;
    if (context.loadOhms > 0.0) {
        stored.load = run.StageRatios(SweepStage::Load).steps;
    }
    stored.savedAt = static_cast<std::int64_t>(std::time(nullptr));
    const std::string problem = SaveSweepCalibration(path, stored);
    if (!problem.empty()) {
        throw InputError(problem);
    }
    out << "Sweep calibration (open, short" << (context.loadOhms > 0.0 ? ", load" : "")
        << ") written to " << path << std::endl;
}

std::string DefaultSweepCalibrationFile() {
    const std::string path = DefaultSweepCalibrationPath();
    if (path.empty()) {
        throw InputError("no data folder: set XDG_DATA_HOME or HOME, or give --output FILE");
    }
    return path;
}
