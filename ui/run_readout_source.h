#pragma once

#include <cstdint>
#include <string>

#include "run/block_cursor.h"
#include "ui/readout_source.h"

class CLcrDialog;
class MeasurementRun;

// The main dialog's run as the precision readout follows it: the run's published records, taken
// in order through a cursor of the readout's own when the dialog has refreshed after a block;
// Start and Stop as the dialog reports them; the load step handed to the run's vector analysis.
class RunReadoutSource : public ReadoutSource {
    Q_OBJECT

  public:
    // Follows `dialog`'s run from its next block on, keeping calibrations in
    // `calibrationPath` (empty: nowhere); the dialog outlives the source. UI thread.
    explicit RunReadoutSource(CLcrDialog& dialog, std::string calibrationPath = {});

    bool TakeBlock(ReadoutRecord& record) override;
    std::int64_t MissedBlocks() const override;
    bool Running() const override;
    void BeginLoad(double ohms) override;
    void EndLoad() override;
    void ForgetLoad() override;
    void RequestStart() override;
    void RequestStop() override;
    void RequestMode(std::int32_t mode) override;
    std::string CalibrationPath() const override { return calibrationPath_; }
    CalibrationContext StartContext() const override;
    void KeepCalibration(const VectorCalibration& calibration) override;
    int ReverseInput() const override;

  private:
    // Counts from the next record the run publishes: those before belong to the last Start.
    // Called as a Start is about to open the streams.
    void Restart();

    CLcrDialog& dialog_;
    MeasurementRun& run_;
    std::string calibrationPath_;
    BlockCursor cursor_;
    std::uint64_t firstOfStart_ = 0;   // the index of this Start's first record
    std::uint64_t missedAtStart_ = 0;  // the cursor's missed count when this Start began
    double blockSeconds_ = 0.0;
    std::int64_t startWallMs_ = 0;
    std::int64_t dropped_ = 0;
};
