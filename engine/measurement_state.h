#pragma once

#include <atomic>
#include <cstdint>

#include "engine/display_values.h"
#include "engine/measure_mode.h"

// Everything the engine keeps from block to block. One process-wide instance, all zero at start.
// In every field name, 1 is the first frequency and 2 the second.
struct MeasurementState {
    std::atomic<std::int32_t> mode{MODE_NONE};
    std::atomic<std::int32_t> reverseInput{0};      // 0: left is drive; 1: right is drive
    double seriesResistance = 0.0;                  // ohm
    double firstFrequency = 0.0;                    // Hz
    double secondFrequency = 0.0;                   // Hz
    std::atomic<std::int32_t> blockSampleCount{0};  // 16-bit values per block, both channels

    double gain1 = 0.0, gain2 = 0.0;  // sense correction factor, -10..10
    double leak1 = 0.0, leak2 = 0.0;  // drive-into-sense crosstalk, -0.01..0.01
    double openLevel1 = 0.0, openLevel2 = 0.0;
    double shortLevel1 = 0.0, shortLevel2 = 0.0;

    double errValue = 0.0;

    double driveLevel1 = 0.0, dutLevel1 = 0.0, senseLevel1 = 0.0;
    double driveLevel2 = 0.0, dutLevel2 = 0.0, senseLevel2 = 0.0;

    // The display link; set by AttachDisplay before any stream opens.
    std::atomic<DisplayValues*> display{nullptr};
    std::atomic<RefreshTarget*> refreshTarget{nullptr};
};

extern MeasurementState measurementState;

// Stores the work mode; the next analysed block uses it. UI thread, any moment.
void SetMode(MeasureMode mode);

// Stores the channel swap (0 or 1; anything else counts as 1). UI thread, any moment.
void SetReverseInput(int flag);

// Links the engine to the dialog's record and refresh request. UI thread, no stream open.
void AttachDisplay(DisplayValues* values, RefreshTarget* target);

// Stores the parameters and, unless no work mode is chosen, resets the calibration and tunes
// the resonators to the whole-hertz frequencies. False when no mode is chosen. UI thread,
// no stream open.
bool BeginMeasurement(double seriesResistance, double firstFrequency, double secondFrequency,
                      int sampleRate);

// Returns the whole record (display link included) to its program-start state. Tests and
// the command-line tool between runs; no stream open.
void ResetMeasurementState();
