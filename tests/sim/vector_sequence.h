#pragma once

#include <complex>
#include <vector>

#include "tests/sim/meter_run.h"

// How long each step of a measurement lasts, in seconds of test signal, and the load step's
// resistor.
struct VectorSteps {
    double open = 1.0;
    double shortLeads = 1.0;
    double load = 1.0;
    double measure = 1.0;
    double loadOhms = 0.0;        // the known resistor; 0: no load step (R serial taken as exact)
    double rewireFraction = 0.0;  // where in each step's first block the leads change
    MeasureMode measureMode = MODE_MEASURE_2;
};

// Every block's record, step by step.
struct VectorSequenceResult {
    std::vector<BlockRecord> open, shortLeads, load, measure;
};

// The user's steps on `card` with the card's R serial: leads open in "Calibrating open",
// shorted in "Calibrating short", the known resistor in the load step, then `device` in the
// measuring mode. Tones at `firstFrequency` and `secondFrequency`.
VectorSequenceResult RunVectorSequence(VirtualSoundCard& card, const DeviceUnderTest& device,
                                       const VectorSteps& steps, double firstFrequency,
                                       double secondFrequency);

// The impedance a device presents at both tones.
struct ToneTruth {
    std::complex<double> z[VECTOR_TONES];
};

// `device`'s own impedance at the tones.
ToneTruth NominalImpedance(const DeviceUnderTest& device, double firstFrequency,
                           double secondFrequency);
// What `card` presents with its present leads at the tones: what a perfect correction reads.
ToneTruth PresentedImpedance(const VirtualSoundCard& card, double firstFrequency,
                             double secondFrequency);

// |Z_read - Z_true| / |Z_true| at `tone`.
double RelativeError(const VectorReading& reading, const ToneTruth& truth, int tone);

// Blocks of a calibration step, from its first, until the step it served (`state` of the
// reading: open, short or load) says Settled and stays so; -1 when it never does.
int BlocksToSettle(const std::vector<BlockRecord>& step, CalibrationState VectorReading::*state);

// Blocks after the first of `records` (the one in which the leads changed) until every
// reading shown from there on (valid, not settling) lies within `tolerance` of `truth` at both
// tones; -1 when the last block is not such a reading.
int BlocksToRead(const std::vector<BlockRecord>& records, const ToneTruth& truth, double tolerance);
