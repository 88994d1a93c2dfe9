/*
 * Keeps the precision readout's vector calibration across runs in one file. Offer resets all
 * per-run state, loads the file and returns its steps only when the stored context matches the
 * run. Follow is then called once per block: it tracks Reverse Input, reports the kept calibration
 * as confirmed or stale, and calls Save whenever a step newly appears. Save writes only the steps
 * learnt in the current context, and each stage leaves its one-line report in text_.
 */
#include "ui/kept_calibration.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <vector>

#include "engine/measure_mode.h"

namespace {

// Day, short month name and 24-hour time, in local time.
QString When(std::int64_t savedAt) {
    return QDateTime::fromSecsSinceEpoch(savedAt).toString(QStringLiteral("d MMM HH:mm"));
}

}  // namespace

// The order is always open, short, load; the result is an empty string when no step is set.
QString KeptCalibration::StepList(const VectorCalibration& steps) {
    QStringList names;
    if (steps.hasOpen) {
        names << QStringLiteral("open");
    }
    if (steps.hasShort) {
        names << QStringLiteral("short");
    }
    if (steps.hasLoad) {
        names << QStringLiteral("load");
    }
    return names.join(QStringLiteral(", "));
}

VectorCalibration KeptCalibration::Offer(const std::string& path, CalibrationContext run,
                                         std::int64_t now) {
    // Every member is reset before any early return, so a failed Offer keeps no state from a
    // previous run and Follow finds nothing to confirm.
    path_ = path;
    context_ = run;
    offered_ = {};
    used_.clear();
    state_ = KeptState::None;
    text_.clear();
    for (int i = 0; i < 3; ++i) {
        had_[i] = false;
        inContext_[i] = true;
    }
    // path_ stays empty here, which makes Follow return at once, so nothing is ever saved.
    if (path.empty()) {
        return {};
    }
    const CalibrationRead read = LoadCalibration(path);
    if (!read.ok) {
        // No file yet is the usual case; anything else is worth a line.
        if (QFile::exists(QString::fromStdString(path))) {
            text_ = QString::fromStdString(read.error);
        }
        return {};
    }
    const StoredCalibration& stored = read.calibration;
    // Save stores a zero resistor and tolerance when there is no load step, so the run's are
    // zeroed too before comparing; otherwise an open-and-short calibration would be refused over a
    // different resistor.
    if (!stored.values.hasLoad) {
        run.loadOhms = 0.0;  // the known resistor matters only to a load step
        run.loadTolerancePercent = 0.0;
    }
    const std::vector<std::string> differences = ContextDifferences(stored.context, run);
    if (!differences.empty()) {
        QStringList named;
        for (const std::string& d : differences) {
            named << QString::fromStdString(d);
        }
        text_ = QStringLiteral("The calibration of %1 does not fit this run (%2): calibrate anew.")
                    .arg(When(stored.savedAt), named.join(QStringLiteral("; ")));
        return {};
    }
    offered_ = stored;
    used_ = QStringLiteral("the calibration of %1 (%2), %3 old")
                .arg(When(stored.savedAt), StepList(stored.values),
                     QString::fromStdString(CalibrationAge(stored.savedAt, now)));
    // Unconfirmed arms Follow's confirmed and stale reports; the early returns leave state_ at
    // None, which keeps those reports silent.
    state_ = KeptState::Unconfirmed;
    text_ = QStringLiteral("Using %1: a block of shorted or open leads confirms it.").arg(used_);
    // had_ starts with the offered steps, so Follow does not count them as newly settled and save
    // them again at the first block.
    had_[0] = stored.values.hasOpen;
    had_[1] = stored.values.hasShort;
    had_[2] = stored.values.hasLoad;
    return stored.values;
}

void KeptCalibration::Follow(const VectorReading& reading, int reverseInput, std::int64_t now) {
    if (path_.empty()) {
        return;
    }
    // A switch marks every step in force as outside the new context and silences confirmed and
    // stale reports for the rest of the run.
    if (reverseInput != context_.reverseInput) {
        context_.reverseInput = reverseInput;
        for (bool& in : inContext_) {
            in = false;
        }
        state_ = KeptState::None;
        text_ = QStringLiteral(
            "Reverse Input switched: the steps learnt before are not kept. Calibrate anew to "
            "keep a calibration.");
    }
    // Reports only transitions, and only while a kept calibration is being followed; kept states
    // other than Confirmed and Stale update state_ without a message.
    if (reading.kept != state_ && state_ != KeptState::None) {
        // The block's mode names the leads: open for MODE_CAL_OPEN, shorted for any other mode.
        const QString leads = reading.mode == MODE_CAL_OPEN ? QStringLiteral("open leads")
                                                            : QStringLiteral("shorted leads");
        if (reading.kept == KeptState::Confirmed) {
            text_ = QStringLiteral("Using %1: confirmed by the %2.").arg(used_, leads);
        } else if (reading.kept == KeptState::Stale) {
            text_ = QStringLiteral(
                        "The calibration of %1 is stale: the %2 read otherwise now. "
                        "Calibrate open and short anew.")
                        .arg(When(offered_.savedAt), leads);
        }
        state_ = reading.kept;
    }
    const VectorCalibration& steps = reading.steps;
    const bool has[3] = {steps.hasOpen, steps.hasShort, steps.hasLoad};
    bool gained = false;
    // A step is gained when it is present now and was absent after the last block; had_ is
    // rewritten every block, so a step that is lost and comes back counts again. Example: offered
    // open and short, then load settles, so only load is gained and one save follows.
    for (int i = 0; i < 3; ++i) {
        if (has[i] && !had_[i]) {
            gained = true;
            inContext_[i] = true;
        }
        had_[i] = has[i];
    }
    if (gained) {
        Save(reading, now);
    }
}

// Writes the steps in force, masked by inContext_. With no load step the resistor and tolerance
// are zeroed, as Offer's comparison expects; otherwise the resistor comes from the steps and the
// tolerance from the run's context. The outcome of the save replaces text_, including any earlier
// confirmed or stale line.
void KeptCalibration::Save(const VectorReading& reading, std::int64_t now) {
    StoredCalibration c;
    c.context = context_;
    c.values = reading.steps;
    c.values.hasOpen = c.values.hasOpen && inContext_[0];
    c.values.hasShort = c.values.hasShort && inContext_[1];
    c.values.hasLoad = c.values.hasLoad && inContext_[2];
    if (!c.values.hasLoad) {
        c.context.loadOhms = 0.0;
        c.context.loadTolerancePercent = 0.0;
    } else {
        c.context.loadOhms = c.values.loadOhms;
    }
    c.savedAt = now;
    const std::string error = SaveCalibration(path_, c);
    text_ =
        error.empty()
            ? QStringLiteral("Calibration (%1) kept for the next Start.").arg(StepList(c.values))
            : QStringLiteral("The calibration could not be kept: %1")
                  .arg(QString::fromStdString(error));
}
