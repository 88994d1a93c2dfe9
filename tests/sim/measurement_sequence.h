#pragma once

#include <string>
#include <vector>

#include "tests/sim/meter_run.h"

// A component and what an exact meter would show for it.
struct Component {
    std::string name;
    DeviceUnderTest device;
    double resistance;  // ohm
    double reactive;    // mH for a coil, uF for a capacitor, 0 for a resistor
    bool inductive;
};

// The readings of a whole open / short / measure-1 / measure-2 run. Calibrations settle when
// they stay within 0.1 % of the value they end on; readings, which vary a little from block to
// block, when they stay within 1 %; the spread is the largest relative swing of a reading over
// the last 8 blocks of its stage.
struct SequenceResult {
    Reading method1, method2;  // last block of each measure stage
    int openSettle = 0, shortSettle = 0, method1Settle = 0, method2Settle = 0;
    double method1Spread = 0.0, method2Spread = 0.0;  // percent
};

struct SequenceLengths {
    int open = 30, shortLeads = 40, method1 = 20, method2 = 20;
};

// Stages as long in time at `sampleRate` as the default lengths are at 44 100 Hz: a block keeps
// 16 250 frames, so it lasts less at a higher rate and a stage needs more of them.
SequenceLengths LengthsAt(int sampleRate);

// The duration of `blocks` blocks at `sampleRate`, seconds.
double BlockSeconds(int blocks, int sampleRate);

// Runs the user's sequence on `card` at 100 Hz / 500 Hz with R serial 100 ohm (unless given).
SequenceResult RunSequence(VirtualSoundCard& card, const Component& component,
                           SequenceLengths lengths = {}, double firstFrequency = 100.0,
                           double secondFrequency = 500.0);

// The table of components across decades used by the accuracy checks.
std::vector<Component> ReferenceComponents();

// The realistic card: 1 % gain mismatch, -80 dB crosstalk, -90 dBFS noise, 1000 frames latency.
CardImperfections RealisticCard();
