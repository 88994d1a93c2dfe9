#pragma once

#include <cstdint>

// Works in place on one block of interleaved stereo samples (left first); the block's length
// comes from measurementState.blockSampleCount. Called on the direction's stream thread.
using BlockHandler = void (*)(std::int16_t* block);
