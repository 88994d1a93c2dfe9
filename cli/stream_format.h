#pragma once

#include "audio/duplex_audio.h"

// The format the meter streams in, as the audio stream's defaults give it: 16-bit stereo at
// 44 100 Hz, in blocks of 65 000 bytes (32 500 values, 16 250 frames).
inline constexpr int STREAM_SAMPLE_RATE = DEFAULT_SAMPLES_PER_SECOND;
inline constexpr int STREAM_BUFFER_BYTES = DEFAULT_BUFFER_BYTES;
inline constexpr int STREAM_CHANNELS = DEFAULT_CHANNELS;
// Buffers in the output ring; each is played once, silent, before the generator first fills it.
inline constexpr int OUTPUT_RING_BLOCKS = DEFAULT_BUFFER_COUNT;
