#pragma once

#include <cstdint>

#include "engine/impedance_correction.h"

inline constexpr int VECTOR_TONES = 2;

// The settled steps of a vector analysis at both tones: what a later run can start from.
// Plain data: copied between threads by value.
struct VectorCalibration {
    bool hasOpen = false;
    bool hasShort = false;
    bool hasLoad = false;
    ComplexEstimate open[VECTOR_TONES];
    ComplexEstimate shortCircuit[VECTOR_TONES];
    ComplexEstimate load[VECTOR_TONES];
    double loadOhms = 0.0;  // the known resistor of the load step, ohm
};

// What became of a calibration kept from an earlier run.
enum class KeptState : std::int32_t {
    None = 0,         // no kept step in force
    Unconfirmed = 1,  // kept steps in force; no steady block of open or shorted leads yet
    Confirmed = 2,    // a block of open or shorted leads read as its kept step
    Stale = 3,        // a block read otherwise: every kept step was dropped
};
