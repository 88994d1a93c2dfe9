#pragma once

#include <complex>

#include "engine/meter_stage.h"
#include "engine/uncertainty_budget.h"
#include "engine/vector_reading.h"

// What a vector run of qx-cli ends with, as its printers take it.

// The stages of a vector run, in order; the load stage only with a load step.
using VectorStage = MeterStage;

// The reading at one tone.
struct VectorToneResult {
    double frequency = 0.0;       // Hz
    std::complex<double> z{};     // ohm
    double uncertainty = 0.0;     // ohm, one standard deviation of z: the statistical part
    double driveAmplitude = 0.0;  // the tone's on the drive input, full scale = 1
    double inputNoise = 0.0;      // the quieter input's noise near the tone, full scale = 1
    UncertaintyBudget budget;     // every term, and the expanded uncertainty (k = 2)
};

// What a vector run ends with.
struct VectorResult {
    VectorToneResult tones[VECTOR_TONES];
    int blocks = 0;        // every block analysed
    int deviceBlocks = 0;  // blocks of the device stage
    // The last run of steady blocks in the device stage, which the reading averages: its
    // length (0 when no block was steady: the reading is then the last block's) and its first
    // block, counted from 1 within the stage.
    int averagedBlocks = 0;
    int firstAveraged = 0;
    bool lastSettling = false;  // the device stage's last block was settling
    CalibrationState open = CalibrationState::NotLearnt;
    CalibrationState shortCircuit = CalibrationState::NotLearnt;
    CalibrationState load = CalibrationState::NotLearnt;
    double loadOhm = 0.0;   // the load step's resistor, 0 without one
    bool loadUsed = false;  // the load step's correction is in force
    BudgetSetup budget;     // R serial and the tolerances the uncertainty was stated with
};

// The words for a stage (the work mode's caption for open and short, "Load", "Device"). Any thread.
const char* VectorStageCaption(VectorStage stage);
// The stage's key in CSV and JSON ("open", "short", "load", "device"). Any thread.
const char* VectorStageKey(VectorStage stage);
// "settled", "settling" or "not learnt". Any thread.
const char* CalibrationStateWords(CalibrationState state);
