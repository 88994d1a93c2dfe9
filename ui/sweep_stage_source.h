#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "engine/sweep_analysis.h"
#include "engine/sweep_plan.h"
#include "run/sweep_run.h"

// What a stage needs besides its kind.
struct SweepStageRequest {
    SweepPlan plan;
    double seriesResistance = 100.0;  // ohm
    double loadOhms = 0.0;            // the known resistor of the load stage
    double addedMass = 0.0;           // kg, the mass of the added-mass stage
};

// How a stage ended.
struct SweepStageOutcome {
    bool ok = false;
    QString error;                 // one line, when not ok
    std::vector<StepRatio> steps;  // one per plan frequency, when ok
};

// Plays and records one stage at a time for the sweep window. Results arrive on the UI thread.
class SweepStageSource {
  public:
    virtual ~SweepStageSource() = default;

    // Why a stage cannot start now (another measurement holds the card); empty when it can.
    // UI thread.
    virtual QString Refusal() const = 0;
    // Starts `stage`; `progress` (0 .. 1) and then `done` are called later on the UI thread,
    // never from inside Start. UI thread, no stage running.
    virtual void Start(SweepStage stage, const SweepStageRequest& request,
                       std::function<void(double)> progress,
                       std::function<void(const SweepStageOutcome&)> done) = 0;
    // Stops the running stage and closes the card; its `done` is never called. UI thread.
    virtual void Cancel() = 0;
    // True while a stage runs. UI thread.
    virtual bool Running() const = 0;
};
