#pragma once

#include "audio/duplex_audio.h"

// The rate the meter streams at, as the audio stream's defaults give it: 44 100 Hz. The block
// layout is the run's (StreamFormat in run/run_setup.h).
inline constexpr int STREAM_SAMPLE_RATE = DEFAULT_SAMPLES_PER_SECOND;
// Buffers in the output ring; each is played once, silent, before the generator first fills it.
inline constexpr int OUTPUT_RING_BLOCKS = DEFAULT_BUFFER_COUNT;
