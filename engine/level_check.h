#pragma once

#include <cstdint>

#include "engine/vector_reading.h"

// Whether the two inputs carry a usable signal. Plain standard C++.

// A peak within this of full scale leaves too little headroom.
inline constexpr double kHeadroomDb = 1.0;
// A tone this far below full scale is too weak to measure.
inline constexpr double kTooLowDb = -60.0;

enum class LevelState {
    Ok,
    TooLow,    // a tone more than 60 dB below full scale
    NearFull,  // peak within 1 dB of full scale
    Clipped,   // a sample at the converter's limit
};

struct LevelJudgement {
    LevelState drive = LevelState::Ok;
    LevelState sense = LevelState::Ok;
};

// Whether either input reached the converter's limit in the block: its values are then no
// reading. Any thread.
bool InputsClipped(const VectorReading& reading);

// Whether the sense input may be silent in work mode `mode`: with the leads open
// ("Calibrating open") no current flows. Any thread.
bool SenseMayBeSilent(std::int32_t mode);

// Judges one block's levels. The sense input of open leads is silent by design, so it is never
// too low in "Calibrating open". Any thread.
LevelJudgement JudgeLevels(const VectorReading& reading);

// 20 log10 of a level (full scale = 1); -inf for silence. Any thread.
double DbfsOf(double level);
