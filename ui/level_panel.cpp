/*
 * Shows both inputs' levels and the warnings they call for in a group box: row 0 is drive and row
 * 1 is sense, each with a level line and a bold state badge, and a word-wrapped warnings label
 * spans the row below. Show either blanks the rows for a null reading or formats the peak and each
 * tone's amplitude in dBFS and judges both inputs with JudgeLevels. It then collects warnings from
 * those states, from a negative-resistance check in the measuring modes and from the dropped and
 * missed block counts. changeEvent reapplies the shades when the palette changes.
 */
#include "ui/level_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <cmath>
#include <limits>

#include "engine/level_check.h"
#include "engine/measure_mode.h"
#include "engine/reading_checks.h"
#include "plot/unit_name.h"
#include "ui/readout_widgets.h"

namespace {

// A level in dBFS to one decimal, with a true minus sign; minus infinity for silence.
QString Dbfs(double level) {
    // Any non-finite dB value, NaN included, is shown as minus infinity.
    const double db = DbfsOf(level);
    if (!std::isfinite(db)) {
        return QStringLiteral("\u2212\u221e");
    }
    // One decimal, with the ASCII hyphen swapped for U+2212: -12.34 becomes "−12.3".
    return QString::number(db, 'f', 1).replace(QLatin1Char('-'), QChar(0x2212));
}

}  // namespace

LevelPanel::LevelPanel(QWidget* parent) : QGroupBox(tr("Signal levels"), parent) {
    auto* grid = new QGridLayout(this);
    // These arrays are indexed by channel in the same order as levels_ and states_: 0 drive, 1
    // sense.
    const char* levelNames[] = {"readoutDriveLevel", "readoutSenseLevel"};
    const char* stateNames[] = {"readoutDriveState", "readoutSenseState"};
    const QString channels[] = {tr("Drive"), tr("Sense")};
    // Room for the widest line and state, so that the window keeps its width.
    const QString widest =
        tr("peak %1 \u00b7 tones %2 %3")
            .arg(QStringLiteral("\u221288.8 ") + UnitName(Unit::DecibelFullScale),
                 QStringLiteral("\u221288.8 / \u221288.8"), UnitName(Unit::DecibelFullScale));
    // The badge font is bold, so its width is measured with its own font metrics rather than the
    // group box's.
    QFont badge = font();
    badge.setBold(true);
    for (int c = 0; c < 2; ++c) {
        levels_[c] = NamedLabel(levelNames[c], this);
        // The placeholder −88.8 values reserve the widest text the line is expected to hold, plus
        // 2 pixels, so later readings do not resize the window.
        levels_[c]->setMinimumWidth(fontMetrics().horizontalAdvance(widest) + 2);
        states_[c] = NamedLabel(stateNames[c], this);
        states_[c]->setFont(badge);
        states_[c]->setMinimumWidth(QFontMetrics(badge).horizontalAdvance(tr("near full")) + 2);
        grid->addWidget(new QLabel(channels[c], this), c, 0);
        grid->addWidget(levels_[c], c, 1);
        grid->addWidget(states_[c], c, 2);
    }
    warnings_ = NamedLabel("readoutWarnings", this);
    warnings_->setWordWrap(true);
    SetShade(warnings_, Shade::Warning);
    grid->addWidget(warnings_, 2, 0, 1, 3);
    // The empty row 3 takes any spare height, which keeps the rows at the top, and the level
    // column takes any spare width.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);
    // The panel starts in the same blank state that a null reading gives.
    Show(nullptr, 0, 0);
}

void LevelPanel::Show(const VectorReading* reading, std::int64_t dropped, std::int64_t missed) {
    QStringList warnings;
    if (reading == nullptr) {
        for (int c = 0; c < 2; ++c) {
            levels_[c]->setText(QStringLiteral("\u2014"));
            states_[c]->clear();
        }
    } else {
        const LevelJudgement judged = JudgeLevels(*reading);
        // Index c pairs each channel's levels with its judged state: 0 drive, 1 sense.
        const ChannelLevel* levels[] = {&reading->drive, &reading->sense};
        const LevelState states[] = {judged.drive, judged.sense};
        for (int c = 0; c < 2; ++c) {
            const bool drive = c == 0;
            QStringList tones;
            // The tone amplitudes are listed in the reading's tone order and joined with " / ".
            for (const ToneImpedance& tone : reading->tones) {
                tones << Dbfs(drive ? tone.driveAmplitude : tone.senseAmplitude);
            }
            const QString dbfs = UnitName(Unit::DecibelFullScale);
            levels_[c]->setText(tr("peak %1 \u00b7 tones %2 %3")
                                    .arg(Dbfs(levels[c]->peak) + QStringLiteral(" ") + dbfs,
                                         tones.join(QStringLiteral(" / ")), dbfs));
            const QString name = drive ? tr("Drive") : tr("Sense");
            switch (states[c]) {
                case LevelState::Clipped:
                    states_[c]->setText(tr("CLIPS"));
                    warnings << tr("%1 input clips: lower the line output or the input level.")
                                    .arg(name);
                    break;
                case LevelState::NearFull:
                    states_[c]->setText(tr("near full"));
                    warnings << tr("%1 input within 1 dB of full scale: lower the level a little.")
                                    .arg(name);
                    break;
                case LevelState::TooLow:
                    states_[c]->setText(tr("too low"));
                    warnings << (drive ? tr("Drive input too low to measure: check the line "
                                            "output and its cable.")
                                       : tr("Sense input too low to measure: the device's "
                                            "impedance is too high for R serial."));
                    break;
                case LevelState::Ok:
                    states_[c]->setText(tr("ok"));
                    break;
            }
            // Only Ok is shaded good; every other state is shaded as a warning.
            SetShade(states_[c], states[c] == LevelState::Ok ? Shade::Good : Shade::Warning);
        }
    }
    // The sign check runs only on a valid reading that is neither settling nor in a load step, in
    // MODE_MEASURE_1 or MODE_MEASURE_2.
    if (reading != nullptr && reading->valid && !reading->settling && !reading->loadStep &&
        (reading->mode == MODE_MEASURE_1 || reading->mode == MODE_MEASURE_2)) {
        // R serial is not known here: the resistance alone is judged.
        const double anySeriesResistance = std::numeric_limits<double>::infinity();
        for (const ToneImpedance& tone : reading->tones) {
            // Of all the faults CheckReading can report, only NegativeResistance adds a warning
            // here.
            if (CheckReading(tone.z, tone.uncertainty, anySeriesResistance) ==
                ReadingFault::NegativeResistance) {
                warnings << tr("Resistance below zero at %1 Hz, beyond its uncertainty: no part "
                               "reads so. Are the inputs swapped, the sense inverted, or open "
                               "and short calibrated the wrong way round?")
                                .arg(tone.frequency);
                // The first faulty tone is enough: at most one such warning is added per reading.
                break;
            }
        }
    }
    // CountedText picks block or blocks to match the count.
    if (dropped > 0) {
        warnings << tr("The sound card dropped %1 since Start.")
                        .arg(CountedText(dropped, "block", "blocks"));
    }
    if (missed > 0) {
        warnings << tr("%1 came faster than this window could take them.")
                        .arg(CountedText(missed, "block", "blocks"));
    }
    // Each warning goes on its own line; an empty list clears the label.
    warnings_->setText(warnings.join(QLatin1Char('\n')));
}

void LevelPanel::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    // The shades depend on the palette, so they are derived again when it changes.
    if (event->type() == QEvent::PaletteChange) {
        RefreshShades(this);
    }
}
