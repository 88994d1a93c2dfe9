#pragma once

#include <cstdint>
#include <vector>

// How long each step of a stepped-sine sweep lasts. Each part is the longer of a number of
// periods of the step's frequency and a floor in seconds. The defaults (11 s for 20 Hz ..
// 20 kHz at 12 per octave) let a loudspeaker on 100 ohm R serial ring down near its resonance.
struct SweepTiming {
    double settlePeriods = 6.0;  // gap the analysis skips while the device settles
    double settleSeconds = 0.005;
    double windowPeriods = 4.0;  // the analysed window; rounded up to an even whole number
    double windowSeconds = 0.020;
};

// About half the time (6 s for 20 Hz .. 20 kHz at 12 per octave) at the same accuracy for
// devices that settle within a few periods: parts without a resonance, and loudspeakers with
// R serial near their impedance (10 ohm). Any thread.
inline SweepTiming FastSweepTiming() {
    return {3.0, 0.005, 2.0, 0.010};
}

// What a sweep measures: log-spaced frequencies from `from` to `to` at `perOctave` points per
// octave, played at `levelDb` (peak, dB relative to full scale) and `sampleRate`.
struct SweepPlan {
    double from = 20.0;           // Hz
    double to = 20000.0;          // Hz
    int perOctave = 12;           // points per octave
    double sampleRate = 48000.0;  // Hz; 20 kHz needs at least 44 445 Hz
    double levelDb = -3.0;        // dBFS, peak of the sine
    SweepTiming timing;
};

// Why a plan was refused.
enum class SweepPlanResult : std::int32_t {
    Ok = 0,
    BadSampleRate,        // outside 8 000 .. 192 000 Hz
    FromNotBelowTo,       // from >= to
    FrequencyOutOfRange,  // from below 10 Hz or to above 0.45 x the sample rate
    BadPointsPerOctave,   // outside 1 .. 96
    BadLevel,             // above 0 dBFS or below -60 dBFS
    BadTiming,            // a timing value not positive or absurdly long
};

inline constexpr double SWEEP_MIN_FREQUENCY = 10.0;
inline constexpr double SWEEP_MAX_FRACTION_OF_RATE = 0.45;
inline constexpr int SWEEP_MAX_PER_OCTAVE = 96;
inline constexpr double SWEEP_MIN_LEVEL_DB = -60.0;

// Checks a plan before anything is generated or analysed. Any thread.
SweepPlanResult ValidateSweepPlan(const SweepPlan& plan);

// The nominal frequencies of a valid plan, ascending: both ends exactly, and in between equal
// steps on a log scale, the widest that are no wider than 1/perOctave octave. The stimulus
// plays each one rounded to a whole number of periods in its window (SweepLayout). Empty for
// an invalid plan. Any thread.
std::vector<double> SweepFrequencies(const SweepPlan& plan);

// A short English description of `result`, such as "from must be below to". Any thread.
const char* SweepPlanResultText(SweepPlanResult result);
