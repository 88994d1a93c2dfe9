/*
 * Builds a stored calibration from a sweep run's open and short ratios, plus its load ratios when
 * the context gives a positive load resistance, stamped with the current `std::time` seconds, and
 * saves it to a path.
 */
#include "run/sweep_calibration_store.h"

#include <cstdint>
#include <ctime>

StoredSweepCalibration SweepCalibrationOf(const SweepRun& run,
                                          const SweepCalibrationContext& context) {
    StoredSweepCalibration stored;
    stored.context = context;
    stored.open = run.StageRatios(SweepStage::Open).steps;
    stored.shortCircuit = run.StageRatios(SweepStage::Short).steps;
    // A zero or negative resistance leaves `load` as constructed, so a calibration made without a
    // resistor stores no load steps.
    if (context.loadOhms > 0.0) {
        stored.load = run.StageRatios(SweepStage::Load).steps;
    }
    stored.savedAt = static_cast<std::int64_t>(std::time(nullptr));
    return stored;
}

std::string KeepSweepStandards(const std::string& path, const SweepRun& run,
                               const SweepCalibrationContext& context) {
    return SaveSweepCalibration(path, SweepCalibrationOf(run, context));
}
