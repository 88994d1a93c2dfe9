/*
 * Links qx-cli's command line to kept sweep calibrations. SweepRunContext builds the context that
 * a stored calibration must match. UseSweepCalibration loads the file, rejects it with every
 * difference when its context is not the run's, and moves its open, short and optional load
 * standards into the SweepRun. ConfirmSweepCalibration compares the kept short with a fresh check
 * sweep and throws when the drift is too large. WriteSweepCalibration stores a run's standards.
 * Every failure is a one-line InputError.
 */
#include "cli/sweep_calibration.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "audio/stream_choice.h"
#include "cli/cli_error.h"
#include "engine/calibration_file.h"
#include "engine/sweep_confirmation.h"
#include "run/sweep_calibration_store.h"

void AddSweepCalibrationOption(CommandLine& line, const std::string& description) {
    line.AddValueOption("calibration", "FILE", description);
}

SweepCalibrationContext SweepRunContext(const SweepRunSetup& setup,
                                        const std::vector<SoundDevice>* devices) {
    SweepCalibrationContext c;
    if (devices != nullptr) {
        // Starting from an empty StreamChoice, this names the stream's default devices. When
        // devices is null the labels stay empty, which is the context for recordings.
        const StreamChoice named = WithDefaultDevicesNamed(StreamChoice{}, *devices);
        c.inputDevice = DeviceLabel(named.input);
        c.outputDevice = DeviceLabel(named.output);
    }
    c.plan = setup.plan;
    c.seriesResistance = setup.seriesResistance;
    c.reverseInput = setup.reverse ? 1 : 0;
    c.loadOhms = setup.loadOhms;
    // A tolerance is recorded only when there is a known resistor, as a percentage: 0.01 becomes
    // 1. Without a load it is 0, so two contexts without a load compare equal.
    c.loadTolerancePercent = setup.loadOhms > 0.0 ? 100.0 * setup.loadTolerance : 0.0;
    return c;
}

std::int64_t UseSweepCalibration(const std::string& path, const SweepCalibrationContext& context,
                                 SweepRun& run, std::ostream& err) {
    SweepCalibrationRead read = LoadSweepCalibration(path);
    if (!read.ok) {
        throw InputError(read.error);
    }
    StoredSweepCalibration& c = read.calibration;
    // Every difference is listed in the message, joined by "; ".
    const std::vector<std::string> differences = SweepContextDifferences(c.context, context);
    if (!differences.empty()) {
        std::string line = path + ": the sweep calibration does not fit this sweep (";
        for (std::size_t i = 0; i < differences.size(); ++i) {
            line += (i == 0 ? "" : "; ") + differences[i];
        }
        throw InputError(line + ")");
    }
    // An empty load means the calibration was made without a known resistor, so only open and
    // short are handed over.
    const bool load = !c.load.empty();
    // The standards are moved into the run. After this only c.savedAt is read from the
    // calibration.
    run.UseStandard(SweepStage::Open, std::move(c.open));
    run.UseStandard(SweepStage::Short, std::move(c.shortCircuit));
    if (load) {
        run.UseStandard(SweepStage::Load, std::move(c.load));
    }
    err << "Using the sweep calibration of " << path << " (open, short" << (load ? ", load" : "")
        << "), made " << CalibrationAge(c.savedAt, static_cast<std::int64_t>(std::time(nullptr)))
        << " ago." << std::endl;
    return c.savedAt;
}

void ConfirmSweepCalibration(const std::string& path, std::int64_t savedAt, const SweepRun& run,
                             const std::vector<StepRatio>& check, std::ostream& err) {
    const SweepConfirmation c =
        ConfirmSweepStandard(run.StageRatios(SweepStage::Short).steps, check);
    const std::string age = CalibrationAge(savedAt, static_cast<std::int64_t>(std::time(nullptr)));
    char text[320];
    // Zero steps means the check did not follow the plan. This is tested first, so that neither
    // stale message is built on nothing.
    if (c.steps == 0) {
        throw InputError(path + ": the check sweep of shorted leads does not follow the plan");
    }
    // This is the case where no single frequency exceeds its allowance but the shift shared by all
    // of them does. It is tested before the general case so that a drift common to every frequency
    // gets its own message.
    if (c.worstExcess <= 1.0 && c.commonExcess > 1.0) {
        std::snprintf(text, sizeof text,
                      ": the sweep calibration is stale: the shorted leads read %.3g %% off "
                      "across all %zu frequencies (%.3g times the allowance; at most %.3g %% at "
                      "%.4g Hz). Calibrate anew with `qx-cli calibrate --sweep`.",
                      100.0 * c.commonDeviation, c.steps, c.commonExcess, 100.0 * c.worstDeviation,
                      c.worstFrequency);
        throw InputError(path + text);
    }
    // Otherwise the calibration is stale whenever the confirmation fails, and the worst single
    // frequency is named.
    if (!c.confirmed) {
        std::snprintf(text, sizeof text,
                      ": the sweep calibration is stale: the shorted leads read %.3g %% off at "
                      "%.4g Hz (%.3g times the allowance). Calibrate anew with `qx-cli "
                      "calibrate --sweep`.",
                      100.0 * c.worstDeviation, c.worstFrequency, c.worstExcess);
        throw InputError(path + text);
    }
    // On success the margins are reported as fractions of the allowance, where 1 is the limit.
    std::snprintf(text, sizeof text,
                  " at %zu frequencies (at most %.2g of the allowance, at %.4g Hz; %.2g for "
                  "a change common to all).",
                  c.steps, c.worstExcess, c.worstFrequency, c.commonExcess);
    err << "Sweep calibration of " << age << " ago confirmed by the shorted leads" << text
        << std::endl;
}

void WriteSweepCalibration(const SweepRun& run, const SweepCalibrationContext& context,
                           const std::string& path, std::ostream& out) {
    // KeepSweepStandards returns an empty string on success and a message otherwise.
    const std::string problem = KeepSweepStandards(path, run, context);
    if (!problem.empty()) {
        throw InputError(problem);
    }
    out << "Sweep calibration (open, short" << (context.loadOhms > 0.0 ? ", load" : "")
        << ") written to " << path << std::endl;
}

std::string DefaultSweepCalibrationFile() {
    const std::string path = DefaultSweepCalibrationPath();
    // An empty path means no data folder could be found.
    if (path.empty()) {
        throw InputError("no data folder: set XDG_DATA_HOME or HOME, or give --output FILE");
    }
    return path;
}
