#pragma once

#include <QObject>
#include <atomic>
#include <thread>

#include "sim/device_under_test.h"
#include "ui/sweep_stage_source.h"

// Sweep stages on the modelled sound card (qx --demo): each stage recorded offline by the
// sweep's run, through the card with open leads, shorted leads, the load resistor or the device
// in them, on a worker thread.
class ModelledSweepSource : public QObject, public SweepStageSource {
    Q_OBJECT

  public:
    // The card's sample rate: the default plan's 20 kHz needs at least 44 445 Hz.
    static constexpr int kSampleRate = 48000;

    // `device` in the leads for the device stages; `busy` says whether the main window's
    // stream runs (empty: never). UI thread.
    explicit ModelledSweepSource(const DeviceUnderTest& device, std::function<bool()> busy = {},
                                 QObject* parent = nullptr);
    // Cancels a running stage. UI thread.
    ~ModelledSweepSource() override;

    QString Refusal() const override;
    std::unique_ptr<SweepRun> MakeRun(const SweepStageRequest& request) override;
    void Start(SweepRun& run, SweepStage stage, const SweepStageRequest& request,
               std::function<void(double)> progress,
               std::function<void(const SweepStageOutcome&)> done) override;
    void Cancel() override;
    bool Running() const override { return worker_.joinable(); }

  private:
    // Records and analyses one stage into `run`. Worker thread; posts its progress and outcome.
    void Work(SweepRun& run, DeviceUnderTest leads, SweepStage stage, double seriesResistance,
              unsigned generation);

    DeviceUnderTest device_;
    std::function<bool()> busy_;
    std::function<void(double)> progress_;
    std::function<void(const SweepStageOutcome&)> done_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    unsigned generation_ = 0;  // posts of a cancelled stage carry an older one
};
