#pragma once

#include <cstdint>

#include "engine/vector_reading.h"

// One analysed block as the precision readout takes it. Plain data, copied between threads.
struct ReadoutRecord {
    std::int64_t block = 0;          // index of the block since Start, from 0
    double elapsed = 0.0;            // seconds of sound since Start at the block's end
    std::int64_t wallClockMs = 0;    // when the block was published, ms since 1970 (UTC)
    std::int64_t droppedBlocks = 0;  // blocks the sound card dropped since Start
    VectorReading reading;
};
