/*
 * Builds the calibration group box: three state labels for open, short and load, the
 * known-resistor field, two tolerance fields and the learn and forget buttons. Each field is
 * checked when the user finishes editing it. Only values that pass are emitted as signals, and
 * failing fields show their text in the warning colour. The load field's last verdict is kept in
 * loadUsable_, which holds the learn button disabled both in EnableLoadStep and after a palette
 * change.
 */
#include "ui/calibration_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/quantity_text.h"
#include "ui/readout_widgets.h"

namespace {

// The settings file keeps the value in milliohms, as a 32-bit number.
constexpr double kLargestLoadOhms = 2e6;

// Unknown enumerators fall through to the NotLearnt text, so the label is never left blank.
QString StateText(CalibrationState state) {
    switch (state) {
        case CalibrationState::Settling:
            return QStringLiteral("\u25d0 settling");
        case CalibrationState::Settled:
            return QStringLiteral("\u25cf settled");
        case CalibrationState::NotLearnt:
            break;
    }
    return QStringLiteral("\u25cb not learnt");
}

Shade StateShade(CalibrationState state) {
    switch (state) {
        case CalibrationState::Settling:
            return Shade::Caution;
        case CalibrationState::Settled:
            return Shade::Good;
        case CalibrationState::NotLearnt:
            break;
    }
    return Shade::Normal;
}

}  // namespace

CalibrationPanel::CalibrationPanel(QWidget* parent) : QGroupBox(tr("Calibration"), parent) {
    auto* grid = new QGridLayout(this);
    const char* names[] = {"readoutOpenState", "readoutShortState", "readoutLoadState"};
    const QString steps[] = {tr("Open"), tr("Short"), tr("Load")};
    // Row i holds step i's caption in column 0 and its state label across columns 1 and 2; the
    // order here must match the open, short, load order that ShowStates uses.
    for (int i = 0; i < 3; ++i) {
        states_[i] = NamedLabel(names[i], this);
        grid->addWidget(new QLabel(steps[i], this), i, 0);
        grid->addWidget(states_[i], i, 1, 1, 2);
    }
    loadOhms_ = new QLineEdit(this);
    loadOhms_->setObjectName(QStringLiteral("readoutLoadOhms"));
    loadOhms_->setToolTip(tr("The known resistor's value, e.g. 100, 1k or 4.7 k\u03a9"));
    grid->addWidget(BuddyLabel(tr("Known &resistor"), loadOhms_, this), 3, 0);
    grid->addWidget(loadOhms_, 3, 1, 1, 2);
    const auto percentField = [this](const char* name, const QString& tip) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setToolTip(tip);
        field->setMaximumWidth(fontMetrics().averageCharWidth() * 8);
        return field;
    };
    loadTolerance_ = percentField("readoutLoadTolerance",
                                  tr("The known resistor's tolerance, 0 to 50 %; it counts in the "
                                     "stated uncertainty once the load is learnt"));
    seriesTolerance_ =
        percentField("readoutSeriesTolerance",
                     tr("R serial's tolerance, 0 to 50 %; it counts in the stated uncertainty "
                        "while no load is learnt"));
    // The load tolerance shares the resistor's row in columns 3 to 5. R serial's tolerance has its
    // own row 5, below the buttons on row 4.
    grid->addWidget(new QLabel(QStringLiteral("\u00b1"), this), 3, 3);
    grid->addWidget(loadTolerance_, 3, 4);
    grid->addWidget(new QLabel(QStringLiteral("%"), this), 3, 5);
    grid->addWidget(BuddyLabel(tr("R serial \u00b1"), seriesTolerance_, this), 5, 0);
    auto* seriesRow = new QHBoxLayout;
    seriesRow->addWidget(seriesTolerance_);
    seriesRow->addWidget(new QLabel(QStringLiteral("%"), this));
    seriesRow->addStretch(1);
    grid->addLayout(seriesRow, 5, 1, 1, 2);
    learn_ = PlainButton(tr("L&earn load"), "readoutLearnLoad", this);
    learn_->setToolTip(tr("In a measure mode, with the known resistor in place of the device"));
    forget_ = PlainButton(tr("&Forget load"), "readoutForgetLoad", this);
    forget_->setToolTip(tr("Take R serial as entered again"));
    grid->addWidget(learn_, 4, 1);
    grid->addWidget(forget_, 4, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // Tab order follows the load workflow of value, tolerance, learn, forget, then R serial's
    // tolerance, rather than the order the widgets were created.
    setTabOrder(loadOhms_, loadTolerance_);
    setTabOrder(loadTolerance_, learn_);
    setTabOrder(learn_, forget_);
    setTabOrder(forget_, seriesTolerance_);
    // Finishing either field checks both, because the signal carries both percentages; if either
    // is unusable nothing is emitted.
    for (QLineEdit* field : {seriesTolerance_, loadTolerance_}) {
        connect(field, &QLineEdit::editingFinished, this, [this] {
            double series = 0.0, load = 0.0;
            if (TakeTolerances(series, load)) {
                emit tolerancesChanged(series, load);
            }
        });
    }

    connect(learn_, &QPushButton::clicked, this, &CalibrationPanel::learnLoadClicked);
    connect(forget_, &QPushButton::clicked, this, &CalibrationPanel::forgetLoadClicked);
    // Only a parsed, in-range value is emitted, and by then TakeLoadOhms has rewritten the field
    // in QuantityText's notation.
    connect(loadOhms_, &QLineEdit::editingFinished, this, [this] {
        double ohms = 0.0;
        if (TakeLoadOhms(ohms)) {
            emit loadOhmsChanged(ohms);
        }
    });
    ShowStates(CalibrationState::NotLearnt, CalibrationState::NotLearnt,
               CalibrationState::NotLearnt);
}

void CalibrationPanel::ShowStates(CalibrationState open, CalibrationState shortCircuit,
                                  CalibrationState load) {
    const CalibrationState states[] = {open, shortCircuit, load};
    for (int i = 0; i < 3; ++i) {
        states_[i]->setText(StateText(states[i]));
        SetShade(states_[i], StateShade(states[i]));
    }
}

// Learn stays disabled while the typed resistor is unusable, whatever the caller passes; forget
// follows the caller alone.
void CalibrationPanel::EnableLoadStep(bool learn, bool forget) {
    learn_->setEnabled(learn && loadUsable_);
    forget_->setEnabled(forget);
}

// A value set by the program counts as usable and clears the warning colour. The learn button is
// not re-enabled here; that waits for the next EnableLoadStep.
void CalibrationPanel::SetLoadOhms(double ohms) {
    loadOhms_->setText(QuantityText(ohms, Quantity::Resistance));
    MarkLoadField(true);
}

// Accepts a bare number or one in ohms, as ParseQuantity reads it. The 2e6 ohm ceiling keeps the
// stored milliohm value, 2e9, inside a signed 32-bit range. For example, "0" fails the above-zero
// test, which marks the field and disables learn. On failure `ohms` is left untouched.
bool CalibrationPanel::TakeLoadOhms(double& ohms) {
    TypedQuantity typed;
    const bool usable = ParseQuantity(loadOhms_->text().toStdString(), typed) &&
                        typed.value > 0.0 && typed.value <= kLargestLoadOhms &&
                        (typed.unit == TypedUnit::None || typed.unit == TypedUnit::Ohm);
    MarkLoadField(usable);
    if (!usable) {
        return false;
    }
    ohms = typed.value;
    loadOhms_->setText(QuantityText(ohms, Quantity::Resistance));
    return true;
}

// Uses 'g' with 6 significant digits, so 1.0 shows as "1" and 0.25 as "0.25".
void CalibrationPanel::SetTolerances(double seriesPercent, double loadPercent) {
    seriesTolerance_->setText(QString::number(seriesPercent, 'g', 6));
    loadTolerance_->setText(QString::number(loadPercent, 'g', 6));
}

// Spaces and any '%' signs are removed first, so "5 %" and "5%" both read as 5. Both fields are
// checked and marked even when the first fails, and the outputs are written only when both pass.
bool CalibrationPanel::TakeTolerances(double& seriesPercent, double& loadPercent) {
    bool all = true;
    double values[2] = {};
    QLineEdit* fields[] = {seriesTolerance_, loadTolerance_};
    for (int i = 0; i < 2; ++i) {
        bool number = false;
        values[i] = fields[i]->text().trimmed().remove(QLatin1Char('%')).toDouble(&number);
        const bool usable = number && values[i] >= 0.0 && values[i] <= 50.0;
        // Starting from the panel's palette each time restores the normal colour to a field that
        // was marked before and is now usable.
        QPalette p = palette();
        if (!usable) {
            p.setColor(QPalette::Text, ShadeColour(p, Shade::Warning));
        }
        fields[i]->setPalette(p);
        all = all && usable;
    }
    if (all) {
        seriesPercent = values[0];
        loadPercent = values[1];
    }
    return all;
}

// Records the verdict that EnableLoadStep and changeEvent rely on; a usable verdict only clears
// the colour and never enables learn.
void CalibrationPanel::MarkLoadField(bool usable) {
    loadUsable_ = usable;
    QPalette p = palette();
    if (!usable) {
        p.setColor(QPalette::Text, ShadeColour(p, Shade::Warning));
    }
    loadOhms_->setPalette(p);
    if (!usable) {
        learn_->setEnabled(false);
    }
}

// On a palette change the shades are recomputed from the new palette. The load field's marking is
// reapplied, because its palette was copied from the old one.
void CalibrationPanel::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        RefreshShades(this);
        MarkLoadField(loadUsable_);
    }
}
