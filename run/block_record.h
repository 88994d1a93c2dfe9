#pragma once

#include <cstdint>

#include "engine/measure_mode.h"
#include "engine/vector_reading.h"

// What one analysed block gave, as the run publishes it: plain data, copied between threads.
struct BlockRecord {
    std::uint64_t index = 0;        // from 0, every block the run has published, across its Starts
    std::uint32_t start = 0;        // which Start of the run the block belongs to, from 1
    std::int32_t mode = MODE_NONE;  // the work mode both analyses ran under
    std::int32_t reverseInput = 0;  // the channel swap both analyses ran under
    // The specified path: the four result fields as the block left them (in a mode that yields
    // no results the previous values stay, as in the dialog's fields).
    double resistance = 0.0;   // ohm
    double inductance = 0.0;   // millihenry
    double capacitance = 0.0;  // microfarad
    double errValue = 0.0;
    // The vector path; not valid when the analysis refused the run's setup.
    VectorReading vector;
    // Blocks the stream lost between the previous block and this one; 0 while the stream does
    // not count them.
    std::uint64_t droppedBefore = 0;
};
