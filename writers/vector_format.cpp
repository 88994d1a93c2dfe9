/*
 * Holds the writer pieces shared by every format of a vector run: the word for a block's state,
 * the error in percent, and VectorPrinter. The printer passes each block and the summary to its
 * format's VectorStyle, then writes warnings to the error stream. Number records the keys of
 * values that are not finite, and Warn, run after each Summary, names them once and clears the
 * list. Block writes nothing unless perBlock was asked for; Block and Summary both flush the
 * output after writing.
 */
#include "writers/vector_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/level_check.h"
#include "writers/format_list.h"

// Checked in order: an invalid reading comes before clipping, and clipping before settling.
const char* VectorBlockState(const VectorReading& r) {
    if (!r.valid) {
        return "no reading";
    }
    if (InputsClipped(r)) {
        return "clipped";
    }
    return r.settling ? "settling" : "reading";
}

double VectorErrorPercent(std::complex<double> measured, std::complex<double> truth) {
    // Example: a measured 10+1j against a truth of 10 gives 1 / 10 * 100 = 10 %.
    return std::abs(measured - truth) / std::abs(truth) * 100.0;
}

VectorPrinter::VectorPrinter(std::ostream& out, std::ostream& err, FormatId format, bool perBlock,
                             bool verbose, Charset charset)
    : out_(out),
      err_(err),
      style_(FormatOf(format).vectorReadings),
      perBlock_(perBlock),
      verbose_(verbose),
      charset_(charset) {}

std::string VectorPrinter::Number(double value, const char* key) {
    if (!std::isfinite(value)) {
        // Each key is recorded once, in the order first met, however often Number is called with
        // it.
        if (std::find(notFinite_.begin(), notFinite_.end(), key) == notFinite_.end()) {
            notFinite_.push_back(key);
        }
        return style_->missing;
    }
    return RoundTripNumber(value);
}

void VectorPrinter::Block(int number, VectorStage stage, const VectorReading& reading) {
    if (!perBlock_) {
        return;
    }
    style_->block(*this, number, stage, reading);
    // Flushed after each block, so its line is out before the next call.
    out_.flush();
}

void VectorPrinter::Summary(const VectorResult& result, const std::optional<VectorTruth>& truth) {
    style_->summary(*this, result, truth);
    out_.flush();
    // The warnings go to `err` only after the summary has been flushed to `out`.
    Warn(result);
}

void VectorPrinter::Warn(const VectorResult& result) {
    if (!notFinite_.empty()) {
        std::string names;
        for (const std::string& key : notFinite_) {
            names += (names.empty() ? "" : ", ") + key;
        }
        err_ << "qx-cli: warning: not a finite number, so " << style_->missingWords << ": " << names
             << std::endl;
        // Cleared so that a later Summary names only the values met since this one.
        notFinite_.clear();
    }
    const std::pair<const char*, CalibrationState> steps[] = {
        {"open", result.open},
        {"short", result.shortCircuit},
        {"load", result.load},
    };
    for (const auto& [name, state] : steps) {
        // The load step is skipped when no load resistance was given (loadOhm at or below 0).
        if (std::string(name) == "load" && result.loadOhm <= 0.0) {
            continue;
        }
        if (state != CalibrationState::Settled) {
            err_ << "qx-cli: warning: the " << name << " step is " << CalibrationStateWords(state)
                 << ", so its correction is not yet what it will be; give it more blocks"
                 << std::endl;
        }
    }
    // With device blocks but none of them steady, only this warning is written; the settling
    // warning is written only when some blocks were averaged or there were no device blocks.
    if (result.averagedBlocks == 0 && result.deviceBlocks > 0) {
        err_ << "qx-cli: warning: no block of the device stage was steady (the leads moved, or "
                "an input clipped), so the reading is the last block's and cannot be trusted"
             << std::endl;
    } else if (result.lastSettling) {
        err_ << "qx-cli: warning: the last block of the device stage was settling (the leads "
                "moved?); the reading is the mean of the steady blocks before it"
             << std::endl;
    }
}
