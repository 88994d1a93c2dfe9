#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/part_reading.h"
#include "engine/vector_reading.h"

// The readout's log as CSV: a header of machine names, then one line per block with the
// block's own values, what the readout made of them and the tolerance verdict. Numbers in SI
// units, each the shortest text that reads back as the same double; empty cells for what the
// block has not.

// One block's line, as the readout hands it over.
struct ReadoutLogRow {
    std::string_view timeUtc;  // ISO 8601 with milliseconds, as the window's clock gives it
    double elapsed = 0.0;      // seconds since Start
    std::int64_t block = 0;    // counted from 1
    std::int64_t droppedBlocks = 0;
    const VectorReading* reading = nullptr;
    double drivePeakDbfs = 0.0;
    double sensePeakDbfs = 0.0;
    const PartReading* parts = nullptr;  // VECTOR_TONES readings; null when the block had none
    const double* expanded = nullptr;    // each tone's expanded uncertainty, ohm; with parts
    const char* verdict = "";            // "PASS", "FAIL" or "" without a tolerance check
    double deviationPercent = 0.0;       // written only with a verdict
};

// The header line, without its line end. Any thread.
std::string ReadoutLogHeader();

// `row` as one line with its line end into `line`, which is emptied first and keeps its
// storage from line to line. Any thread.
void FormatReadoutLogLine(const ReadoutLogRow& row, std::string& line);
