#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/sweep_plan.h"
#include "run/sweep_run.h"

// What a sequence of stages needs besides their kinds.
struct SweepStageRequest {
    SweepPlan plan;
    double seriesResistance = 100.0;  // ohm
    double loadOhms = 0.0;            // the known resistor of the load stage
    double addedMass = 0.0;           // kg, the mass of the added-mass stage
    double addedMass2 = 0.0;          // kg, the mass of the second added-mass stage
    double boxVolume = 0.0;           // m^3, the net volume of the box stage's box
};

// How a stage ended.
struct SweepStageOutcome {
    bool ok = false;
    QString error;  // one line, when not ok
};

// Records the stages of a sweep for the sweep window into the run that owns the sweep, one at a
// time. Results arrive on the UI thread.
class SweepStageSource {
  public:
    virtual ~SweepStageSource() = default;

    // Why a stage cannot start now (another measurement holds the card); empty when it can.
    // UI thread.
    virtual QString Refusal() const = 0;
    // The run a sequence of stages is recorded into: `request` at the source's rate, with the
    // source's channel swap. Check its SetupResult. UI thread.
    virtual std::unique_ptr<SweepRun> MakeRun(const SweepStageRequest& request) = 0;
    // Records `stage` into `run`, which stays untouched by the caller until `done`; `progress`
    // (0 .. 1) and then `done` are called later on the UI thread, never from inside Start.
    // UI thread, no stage running.
    virtual void Start(SweepRun& run, SweepStage stage, const SweepStageRequest& request,
                       std::function<void(double)> progress,
                       std::function<void(const SweepStageOutcome&)> done) = 0;
    // Stops the running stage and closes the card; its `done` is never called. UI thread.
    virtual void Cancel() = 0;
    // True while a stage runs. UI thread.
    virtual bool Running() const = 0;
    // The input and output devices the stages play on, named as a kept calibration names them;
    // empty for a source without a sound card. UI thread; may ask the host for its devices.
    virtual std::pair<std::string, std::string> DeviceNames() const { return {}; }
};
