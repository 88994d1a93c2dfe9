#pragma once

#include <cstdint>

// Phases and per-frame phase increments of the two test tones, in radians.
struct GeneratorState {
    double phaseIncrement1 = 0.0;
    double phase1 = 0.0;
    double phaseIncrement2 = 0.0;
    double phase2 = 0.0;
};

extern GeneratorState generatorState;

// Amplitude of each tone in 16-bit sample units.
inline constexpr double TONE_AMPLITUDE = 16000.0;

// Sets the increments from the stored frequencies and clears the phases. UI thread, output closed.
void PrepareGenerator(std::uint32_t sampleRate);

// Writes the next blockSampleCount / 2 frames of the two-tone signal, same value on both
// channels. Output audio thread.
void FillOutputBlock(std::int16_t* block);
