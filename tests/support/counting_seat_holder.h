#pragma once

#include <atomic>
#include <cstdint>

#include "run/engine_seat.h"

namespace qx_test {

// A holder of the engine seat that only counts the blocks handed to it: something else holding
// the sound card, or a stand-in for a run in tests of the hand-over.
class CountingSeatHolder : public SeatHolder {
  public:
    void SeatInputBlock(std::int16_t*) override { ++inputBlocks; }
    void SeatOutputBlock(std::int16_t* block) override {
        ++outputBlocks;
        block[0] = marker;
    }

    std::int16_t marker = 0;  // written into the first sample of each block played
    std::atomic<int> inputBlocks{0};
    std::atomic<int> outputBlocks{0};
};

}  // namespace qx_test
