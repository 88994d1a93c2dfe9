/*
 * Checks one stage's stereo recording block by block. Add keeps each channel's low, high and
 * full-scale state for the latest block only, while the fingerprint runs on over every block.
 * Problem turns the latest block's state into one warning line.
 */
#include "cli/recording_check.h"

#include <utility>

#include "engine/level_check.h"

RecordingCheck::RecordingCheck(std::string name, MeasureMode mode, int reverseInput)
    : name_(std::move(name)), mode_(mode), reverseInput_(reverseInput != 0 ? 1 : 0) {}

void RecordingCheck::Add(const std::int16_t* samples, std::size_t frames) {
    seen_ = frames > 0;
    channels_[0] = channels_[1] = Channel{};
    for (std::size_t n = 0; n < frames; ++n) {
        for (int c = 0; c < 2; ++c) {
            const int v = samples[2 * n + static_cast<std::size_t>(c)];
            Channel& channel = channels_[c];
            channel.low = v < channel.low ? v : channel.low;
            channel.high = v > channel.high ? v : channel.high;
            channel.fullScale = channel.fullScale || v == 32767 || v == -32768;
            // This is an FNV-1a step over each 16-bit value rather than each byte, left then right
            // in each frame, so the same samples in the same order give the same fingerprint.
            fingerprint_ = (fingerprint_ ^ static_cast<std::uint16_t>(v)) * 1099511628211ull;
        }
    }
}

std::string RecordingCheck::Problem() const {
    if (!seen_) {
        return {};
    }
    std::string problems;
    const auto add = [&problems](const std::string& problem) {
        problems += (problems.empty() ? "" : "; ") + problem;
    };
    for (int c = 0; c < 2; ++c) {
        const Channel& channel = channels_[c];
        const bool drive = c == reverseInput_;
        const std::string input = std::string(c == 0 ? "the left input" : "the right input") +
                                  (drive ? " (drive)" : " (sense)");
        const int span = channel.high - channel.low;
        // The drive input is always checked for silence; the sense input only when
        // SenseMayBeSilent(mode_) is false.
        if (span <= SILENT_SPAN && (drive || !SenseMayBeSilent(mode_))) {
            add(input + (span == 0 ? " is silent" : " is almost silent") + " (its values span " +
                std::to_string(span) + " of 65535 steps)");
        }
        if (channel.fullScale) {
            add(input + " reaches full scale, so the tones are clipped");
        }
    }
    return problems.empty()
               ? problems
               : name_ + ": in its last block " + problems + "; the reading cannot be right";
}
