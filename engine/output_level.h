#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The drive level of the line output, as an attenuation applied after the generator: 0 dB leaves
// every sample as the generator formed it (16000 per tone), -40 dB is the lowest level offered.
inline constexpr double OUTPUT_LEVEL_MAX_DB = 0.0;
inline constexpr double OUTPUT_LEVEL_MIN_DB = -40.0;

// Whether `db` is an offered level: a number from -40 to 0 dB. Any thread.
bool IsOutputLevel(double db);

// The amplitude factor of an offered level, 10^(db / 20); exactly 1 at 0 dB. Any thread.
double OutputLevelScale(double db);

// Multiplies `count` 16-bit values in place by `scale` (0 < scale <= 1), rounding to the
// nearest value; a scale of exactly 1 leaves every bit as it was. Allocates nothing and never
// blocks: any thread, the output audio thread included.
void ScaleSamples(std::int16_t* samples, std::size_t count, double scale);

// The level that the stream's owner sets and the output applies to each block it plays.
class OutputLevel {
  public:
    // Takes a new level; false, keeping the old one, when `db` is not an offered level. Control
    // thread, at any moment: the next block played takes it.
    bool SetDb(double db);

    // The level in force. Any thread.
    double Db() const { return db_.load(std::memory_order_relaxed); }

    // Scales one block of `count` values by the level. Output audio thread; lock-free.
    void Apply(std::int16_t* samples, std::size_t count) const;

  private:
    static_assert(std::atomic<double>::is_always_lock_free);
    std::atomic<double> db_{0.0};
    std::atomic<double> scale_{1.0};
};
