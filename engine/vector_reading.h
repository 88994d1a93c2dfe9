#pragma once

#include <complex>
#include <cstdint>

#include "engine/load_check.h"
#include "engine/reading_checks.h"
#include "engine/vector_calibration.h"

// What the vector analysis makes of one block. Plain data: copied between threads by value.

// How far a correction step has come.
enum class CalibrationState : std::int32_t {
    NotLearnt = 0,  // no block of this step yet
    Settling = 1,   // learning; the correction still moves beyond its own uncertainty
    Settled = 2,    // the correction no longer moves beyond its own uncertainty
};

// The complex impedance at one tone, corrected with every step learnt so far.
struct ToneImpedance {
    double frequency = 0.0;        // Hz
    std::complex<double> z{};      // ohm, R + jX
    double uncertainty = 0.0;      // ohm: estimated scatter (one standard deviation) of z
    std::complex<double> ratio{};  // sense / drive as measured, before any correction
    double driveAmplitude = 0.0;   // tone's peak amplitude on the drive input, full scale = 1
    double senseAmplitude = 0.0;   // the same on the sense input
    // The noise near the tone on the quieter input, RMS per sample, full scale = 1; 0 when the
    // fit cannot tell (very short blocks). Noise of half a 16-bit step or more dithers the
    // rounding, whose bias then averages away (BudgetFor).
    double inputNoise = 0.0;
};

// Signal levels of one block on one input, full scale = 1.
struct ChannelLevel {
    double peak = 0.0;     // largest absolute sample
    double rms = 0.0;      // with DC
    bool clipped = false;  // a sample at or beyond the converter's limit
};

// One block's result. `valid` is false when no impedance was formed: no configuration, a block
// of another length, a silent drive, or the levels-only mode (levels, amplitudes and ratios are
// still filled where the block could be read); `settling` when it holds a transient (the leads
// changed within it or since the block before) or a calibration step it served is still
// settling; its values are then not a reading. Nor are they when an input clipped.
struct VectorReading {
    bool valid = false;
    bool settling = false;
    std::int32_t mode = 0;  // the work mode the block was analysed under
    bool loadStep = false;  // the block served the load step
    ToneImpedance tones[VECTOR_TONES];
    ChannelLevel drive, sense;
    CalibrationState open = CalibrationState::NotLearnt;
    CalibrationState shortCircuit = CalibrationState::NotLearnt;
    CalibrationState load = CalibrationState::NotLearnt;
    // Whether the learnt load is in use; a load that reads as open or short, or not as the
    // resistor entered, is not.
    LoadCheck loadCheck = LoadCheck::NotLearnt;
    // With loadCheck NotPlausible: what the load read as.
    LoadStandardSeen loadSeen;
    double seriesResistance = 0.0;  // ohm, as entered
    // The calibration kept from an earlier run, as this block left it.
    KeptState kept = KeptState::None;
    // The settled steps in force after this block (as VectorAnalysis::Calibration gives them),
    // for a caller that keeps them beyond the run.
    VectorCalibration steps;
};
