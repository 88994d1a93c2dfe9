#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/measure_mode.h"
#include "run/measurement_run.h"
#include "sim/virtual_sound_card.h"

// What the result fields show after one block.
struct Reading {
    double resistance = 0.0;   // ohm
    double inductance = 0.0;   // mH
    double capacitance = 0.0;  // uF
    double errValue = 0.0;
};

// A meter run started offline, its output played through a virtual card and the captured blocks
// analysed in turn: two output buffers are queued as silence before the generator first runs,
// exactly as with a real device. The engine starts and ends in its program-start state.
class MeterRun {
  public:
    MeterRun(VirtualSoundCard& card, double seriesResistance, double firstFrequency,
             double secondFrequency, MeasureMode firstMode);
    ~MeterRun();

    // Plays and analyses one block under `mode` with `device` in the leads.
    Reading Step(MeasureMode mode, const DeviceUnderTest& device);

  private:
    VirtualSoundCard& card_;
    std::optional<MeasurementRun> run_;  // made once the engine is reset
    std::vector<std::int16_t> played_, captured_;
    int blocksPlayed_ = 0;
};

// A full-length block: 16 250 stereo frames.
inline constexpr int kBlockFrames = 16250;
