/*
 * Turns one block's reading into a level verdict for each input. JudgeLevels finds each input's
 * weakest tone amplitude over all tones and passes it to Judge with the input's clip flag and
 * peak. Judge checks clipping first, then headroom, then weakness, and skips the weakness check
 * for the sense input in the open calibration mode.
 */
#include "engine/level_check.h"

#include <cmath>
#include <limits>

#include "engine/measure_mode.h"

namespace {

LevelState Judge(const ChannelLevel& level, double weakestTone, bool mayBeSilent) {
    if (level.clipped) {
        return LevelState::Clipped;
    }
    if (DbfsOf(level.peak) > -kHeadroomDb) {
        return LevelState::NearFull;
    }
    // The negated >= makes a NaN tone amplitude count as too low. With no tones the weakest stays
    // +infinity, which passes.
    if (!mayBeSilent && !(DbfsOf(weakestTone) >= kTooLowDb)) {
        return LevelState::TooLow;
    }
    return LevelState::Ok;
}

}  // namespace

double DbfsOf(double level) {
    return level > 0.0 ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

bool InputsClipped(const VectorReading& reading) {
    return reading.drive.clipped || reading.sense.clipped;
}

bool SenseMayBeSilent(std::int32_t mode) {
    return mode == MODE_CAL_OPEN;
}

LevelJudgement JudgeLevels(const VectorReading& reading) {
    double drive = std::numeric_limits<double>::infinity();
    double sense = drive;
    for (const ToneImpedance& tone : reading.tones) {
        drive = std::fmin(drive, tone.driveAmplitude);
        sense = std::fmin(sense, tone.senseAmplitude);
    }
    LevelJudgement j;
    j.drive = Judge(reading.drive, drive, false);
    j.sense = Judge(reading.sense, sense, SenseMayBeSilent(reading.mode));
    return j;
}
