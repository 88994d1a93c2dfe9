#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "engine/calibration_file.h"
#include "engine/vector_reading.h"

// The precision readout's vector calibration kept between runs in one file: offered to a Start
// whose context it was learnt in, checked by the run's first steady block of open or shorted
// leads, and saved with its context whenever a step settles. Says what it did in one line.
// UI thread.
class KeptCalibration {
  public:
    // At a Start in `run` (with the readout's known resistor and its tolerance): the
    // calibration kept in `path` when its context is the run's, else an empty one; `now` in
    // seconds since 1970. No file, or an empty path, offers nothing.
    VectorCalibration Offer(const std::string& path, CalibrationContext run, std::int64_t now);
    // Follows one block of the run, with Reverse Input as the run has it now: tells when the
    // kept calibration is confirmed or stale, and saves the steps in force when one has newly
    // settled. Reverse Input switched while the run goes on is a new context: the steps learnt
    // before are no longer saved, only those that settle after.
    void Follow(const VectorReading& reading, int reverseInput, std::int64_t now);
    // What became of the calibration, one line; empty when there is nothing to say.
    const QString& Text() const { return text_; }

  private:
    // The steps listed: "open, short, load".
    static QString StepList(const VectorCalibration& steps);
    void Save(const VectorReading& reading, std::int64_t now);

    std::string path_;
    CalibrationContext context_;  // the run's, with the known resistor as entered
    StoredCalibration offered_;   // what this run began from
    QString used_;                // "the calibration of 13 Dec 08:10 (open, short), 2.0 h old"
    KeptState state_ = KeptState::None;
    bool had_[3] = {};  // open, short and load in force after the last block
    // Which of them were learnt (or kept) in `context_`: all at Start; after Reverse Input is
    // switched, only those that settle anew.
    bool inContext_[3] = {};
    QString text_;
};
