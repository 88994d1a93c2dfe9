/*
 * Connects the sweep window to the sweep calibration file. SweepWindowContext turns a run's setup
 * and device names into the context stored with the standards. FindKeptSweepCalibration accepts a
 * loaded file only when its context shows no differences, and KeepSweepCalibration turns the
 * store's problem text into one sentence.
 */
#include "ui/kept_sweep_calibration.h"

#include "run/sweep_calibration_store.h"

SweepCalibrationContext SweepWindowContext(const SweepRun& run, const std::string& inputDevice,
                                           const std::string& outputDevice) {
    const SweepRunSetup& setup = run.Setup();
    SweepCalibrationContext c;
    c.inputDevice = inputDevice;
    c.outputDevice = outputDevice;
    c.plan = setup.plan;
    c.seriesResistance = setup.seriesResistance;
    c.reverseInput = setup.reverse ? 1 : 0;
    c.loadOhms = setup.loadOhms;
    // The tolerance goes from a fraction to percent, e.g. 0.001 becomes 0.1; without a known
    // resistor it is 0.
    c.loadTolerancePercent = setup.loadOhms > 0.0 ? 100.0 * setup.loadTolerance : 0.0;
    return c;
}

bool FindKeptSweepCalibration(const std::string& path, const SweepCalibrationContext& context,
                              StoredSweepCalibration& kept) {
    if (path.empty()) {
        return false;
    }
    SweepCalibrationRead read = LoadSweepCalibration(path);
    if (!read.ok || !SweepContextDifferences(read.calibration.context, context).empty()) {
        return false;
    }
    // kept is written only on success; every false return leaves it as it was.
    kept = std::move(read.calibration);
    return true;
}

QString KeepSweepCalibration(const std::string& path, const SweepRun& run,
                             const SweepCalibrationContext& context) {
    const std::string problem = KeepSweepStandards(path, run, context);
    if (!problem.empty()) {
        return QStringLiteral("The calibration is not kept: %1.")
            .arg(QString::fromStdString(problem));
    }
    return {};
}
