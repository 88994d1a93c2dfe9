#pragma once

// The format the meter streams in: 16-bit stereo at 44 100 Hz, in blocks of 65 000 bytes
// (32 500 values, 16 250 frames).
inline constexpr int STREAM_SAMPLE_RATE = 44100;
inline constexpr int STREAM_BUFFER_BYTES = 65000;
inline constexpr int STREAM_CHANNELS = 2;
// Buffers in the output ring; each is played once, silent, before the generator first fills it.
inline constexpr int OUTPUT_RING_BLOCKS = 2;
