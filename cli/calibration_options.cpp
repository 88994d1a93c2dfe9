/*
 * Helpers shared by commands that use a calibration file: declaring the option, building the
 * context a stored calibration must match, loading and vetting a calibration, and finding the
 * default path. UseCalibration throws InputError when the read fails, when the open or short step
 * is missing, or when the context differs in any way. Otherwise it reports the file and its age on
 * err.
 */
#include "cli/calibration_options.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "cli/cli_error.h"

void AddCalibrationOption(CommandLine& line, const std::string& description) {
    line.AddValueOption("calibration", "FILE", description);
}

CalibrationContext RunContext(const MeasurementParameters& parameters, int sampleRate,
                              const RunOptions& run, double loadOhm, const StreamChoice* choice) {
    CalibrationContext c;
    // Without a stream choice, the device labels and the output level stay at their defaults.
    if (choice != nullptr) {
        c.inputDevice = DeviceLabel(choice->input);
        c.outputDevice = DeviceLabel(choice->output);
        c.outputLevelDb = choice->outputLevelDb;
    }
    c.sampleRate = sampleRate;
    c.seriesResistance = parameters.seriesResistance;
    c.frequencies[0] = parameters.firstFrequency;
    c.frequencies[1] = parameters.secondFrequency;
    c.reverseInput = parameters.reverseInput;
    c.loadOhms = loadOhm;
    // The tolerance is kept as a percent and only when there is a load: a run.loadTolerance of
    // 0.01 gives 1.0, and no load gives 0.
    c.loadTolerancePercent = loadOhm > 0.0 ? 100.0 * run.loadTolerance : 0.0;
    return c;
}

VectorCalibration UseCalibration(const std::string& path, const CalibrationContext& context,
                                 std::ostream& err) {
    const CalibrationRead read = LoadCalibration(path);
    if (!read.ok) {
        throw InputError(read.error);
    }
    const StoredCalibration& c = read.calibration;
    if (!c.values.hasOpen || !c.values.hasShort) {
        // Names one missing step; when both are missing, the message names the open step.
        throw InputError(path + ": the calibration lacks the " +
                         (c.values.hasOpen ? "short" : "open") + " step");
    }
    const std::vector<std::string> differences = ContextDifferences(c.context, context);
    if (!differences.empty()) {
        std::string line = path + ": the calibration does not fit this run (";
        // The differences are joined with "; " inside a single pair of parentheses.
        for (std::size_t i = 0; i < differences.size(); ++i) {
            line += (i == 0 ? "" : "; ") + differences[i];
        }
        throw InputError(line + ")");
    }
    err << "Using the calibration of " << path << " (open, short"
        << (c.values.hasLoad ? ", load" : "") << "), made "
        << CalibrationAge(c.savedAt, static_cast<std::int64_t>(std::time(nullptr))) << " ago."
        << std::endl;
    return c.values;
}

std::string DefaultCalibrationFile() {
    const std::string path = DefaultCalibrationPath();
    if (path.empty()) {
        // An empty default path is an error here rather than a file name.
        throw InputError("no data folder: set XDG_DATA_HOME or HOME, or give --output FILE");
    }
    return path;
}
