#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/measure_mode.h"

// Watches the two inputs of one stage's recording for a channel that carries (next to) nothing
// or that reaches full scale: either makes a reading that cannot be right, though the analysis
// takes it without complaint. The last block of a stage is the one that counts: the reading
// is that block's, and a calibration gives the last blocks the most weight; a first block that
// still holds the change of leads counts for nothing. The thread that runs the command.
class RecordingCheck {
  public:
    // A channel whose values span at most this many steps carries no usable tone: 1/1000 of
    // the 16-bit range, -60 dB.
    static constexpr int SILENT_SPAN = 64;

    // Checks the recording called `name` (a file, or a stage of a modelled run), made in
    // `mode`, with the inputs swapped when `reverseInput` is not 0. The thread that runs the
    // command.
    RecordingCheck(std::string name, MeasureMode mode, int reverseInput);

    // Takes the next analysed block of `frames` interleaved stereo frames, in place of the one
    // before. The thread that runs the command.
    void Add(const std::int16_t* samples, std::size_t frames);

    // What is wrong with the channels in the last block, as one line without the
    // "qx-cli: warning: " prefix; empty when nothing is (or no block was added). The sense
    // input is expected to be silent with the leads open.
    // The thread that runs the command.
    std::string Problem() const;

    // A fingerprint of every block added so far, in order: two stages with the same one hold
    // the same samples. The thread that runs the command.
    std::uint64_t Fingerprint() const { return fingerprint_; }

  private:
    struct Channel {
        int low = 32767;
        int high = -32768;
        bool fullScale = false;
    };

    std::string name_;
    MeasureMode mode_;
    int reverseInput_;
    bool seen_ = false;
    Channel channels_[2];                                  // left, right
    std::uint64_t fingerprint_ = 14695981039346656037ull;  // FNV-1a offset basis
};
