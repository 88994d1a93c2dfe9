/*
 * Turns an attenuation in dB into an amplitude factor and applies it to 16-bit blocks. OutputLevel
 * keeps the level and its factor in relaxed atomics, so the control thread can change them while
 * the audio thread plays.
 */
#include "engine/output_level.h"

#include <cmath>

bool IsOutputLevel(double db) {
    return db >= OUTPUT_LEVEL_MIN_DB && db <= OUTPUT_LEVEL_MAX_DB;  // false for NaN
}

double OutputLevelScale(double db) {
    return db == 0.0 ? 1.0 : std::pow(10.0, db / 20.0);
}

void ScaleSamples(std::int16_t* samples, std::size_t count, double scale) {
    if (scale == 1.0) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // |value x scale| <= 32768, so the rounded value fits and the conversion is exact.
        samples[i] = static_cast<std::int16_t>(std::lround(samples[i] * scale));
    }
}

bool OutputLevel::SetDb(double db) {
    if (!IsOutputLevel(db)) {
        return false;
    }
    // The two stores are separate relaxed writes, so Db() and Apply may briefly reflect different
    // levels.
    scale_.store(OutputLevelScale(db), std::memory_order_relaxed);
    db_.store(db, std::memory_order_relaxed);
    return true;
}

void OutputLevel::Apply(std::int16_t* samples, std::size_t count) const {
    ScaleSamples(samples, count, scale_.load(std::memory_order_relaxed));
}
