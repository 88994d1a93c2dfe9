#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/measure_mode.h"
#include "run/block_record.h"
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

    // The same, with the block's whole record: the leads keep what they held until frame
    // `rewireAt` of the played block and hold `device` from there on (the card's converters
    // show the change that much later in what it captures).
    BlockRecord Play(MeasureMode mode, const DeviceUnderTest& device, int rewireAt = 0);

    // `device` in the leads under `mode` for `seconds` of the test signal: the whole blocks
    // nearest to it, at least one, the leads changing `rewireFraction` of the way into the
    // first. Blocks the output still plays as silence come on top, with `device` in place.
    // Returns the records of the counted blocks.
    std::vector<BlockRecord> Hold(MeasureMode mode, const DeviceUnderTest& device, double seconds,
                                  double rewireFraction = 0.0);

    // The load step: a resistor of `ohms` in place of the device for `seconds`, as Hold, under
    // the second measuring mode (the step has no mode of its own). The resistor in the leads is
    // of `actualOhms` when that is above 0 (a resistor off its marked value).
    std::vector<BlockRecord> HoldLoad(double ohms, double seconds, double rewireFraction = 0.0,
                                      double actualOhms = 0.0);

    // Blocks that `seconds` of signal take at the card's rate: the nearest whole number, at
    // least one.
    int BlocksFor(double seconds) const;
    // Seconds of signal in one block.
    double BlockSeconds() const;

  private:
    VirtualSoundCard& card_;
    std::optional<MeasurementRun> run_;  // made once the engine is reset
    std::vector<std::int16_t> played_, captured_;
    int blocksPlayed_ = 0;
};

// A full-length block: 16 250 stereo frames.
inline constexpr int kBlockFrames = 16250;
// Blocks the output plays as silence before the generator first runs.
inline constexpr int kSilentBlocks = 2;
