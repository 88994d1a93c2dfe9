/*
 * Runs the tolerance check group. The nominal field, the tolerance combo and the tone combo each
 * edit the ToleranceSetting held in setting_, and every edit emits settingChanged. The owner then
 * works out a ToleranceResult and hands it back through ShowVerdict. SetSetting loads a stored
 * setting with the combos' signals blocked, so it does not echo settingChanged. ApplyColours sets
 * the verdict's ground and the nominal field's text shade from shown_ and nominalUsable_, and runs
 * again whenever the panel's palette changes.
 */
#include "ui/tolerance_panel.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "engine/quantity_text.h"
#include "ui/readout_widgets.h"

namespace {

// The tolerances offered in the combo, in percent. Any other value may be typed, within the bounds
// OnToleranceEdited checks.
constexpr double kTolerances[] = {1.0, 2.0, 5.0, 10.0, 20.0};
// A typed tolerance above this, or at zero or below, is ignored and the previous percent stays in
// setting_.
constexpr double kLargestTolerance = 1000.0;  // percent
// The verdict's point size is the panel font's size times this, in bold.
constexpr double kVerdictScale = 1.6;

// The symbol a part of `kind` reads as, shown when the deviation has no percent. Every quantity
// other than inductance and capacitance falls to R.
QString QuantityName(Quantity kind) {
    switch (kind) {
        case Quantity::Inductance:
            return QStringLiteral("L");
        case Quantity::Capacitance:
            return QStringLiteral("C");
        default:
            return QStringLiteral("R");
    }
}

}  // namespace

TolerancePanel::TolerancePanel(QWidget* parent) : QGroupBox(tr("Tolerance check"), parent) {
    auto* grid = new QGridLayout(this);
    nominal_ = new QLineEdit(this);
    nominal_->setObjectName(QStringLiteral("readoutNominal"));
    nominal_->setPlaceholderText(tr("e.g. 10 mH"));
    nominal_->setToolTip(tr("The part's nominal value, e.g. 10u, 4.7 k\u03a9 or 100 nF"));
    QStringList tolerances;
    for (const double t : kTolerances) {
        tolerances << QStringLiteral("%1 %").arg(t);
    }
    // Editable so any tolerance can be typed. NoInsert keeps typed values out of the preset list.
    tolerance_ = NamedCombo("readoutTolerance", tolerances, this);
    tolerance_->setEditable(true);
    tolerance_->setInsertPolicy(QComboBox::NoInsert);
    tone_ = NamedCombo("readoutToleranceTone", {tr("first tone"), tr("second tone")}, this);
    verdict_ = NamedLabel("readoutVerdict", this);
    verdict_->setAlignment(Qt::AlignCenter);
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * kVerdictScale);
    big.setBold(true);
    verdict_->setFont(big);
    // The minimum width fits the longer verdict word plus four average characters, so the coloured
    // label does not shrink when the verdict changes.
    verdict_->setMinimumWidth(QFontMetrics(big).horizontalAdvance(QStringLiteral("FAIL")) +
                              fontMetrics().averageCharWidth() * 4);
    deviation_ = NamedLabel("readoutDeviation", this);
    grid->addWidget(BuddyLabel(tr("&Nominal"), nominal_, this), 0, 0);
    grid->addWidget(nominal_, 0, 1, 1, 3);
    grid->addWidget(BuddyLabel(tr("&Tolerance \u00b1"), tolerance_, this), 1, 0);
    grid->addWidget(tolerance_, 1, 1);
    grid->addWidget(BuddyLabel(tr("&at"), tone_, this), 1, 2, Qt::AlignRight);
    grid->addWidget(tone_, 1, 3);
    grid->addWidget(verdict_, 2, 0, 1, 2);
    grid->addWidget(deviation_, 2, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    setTabOrder(nominal_, tolerance_);
    setTabOrder(tolerance_, tone_);

    // Only editingFinished is watched, so a half-typed nominal is not parsed and reformatted on
    // each keystroke.
    connect(nominal_, &QLineEdit::editingFinished, this, &TolerancePanel::OnNominalEdited);
    connect(tolerance_, &QComboBox::currentTextChanged, this, &TolerancePanel::OnToleranceEdited);
    connect(tone_, &QComboBox::currentIndexChanged, this, &TolerancePanel::OnToleranceEdited);
    ApplyColours();
}

void TolerancePanel::SetSetting(const ToleranceSetting& setting) {
    setting_ = setting;
    partKind_ = setting.nominalKind;
    // Blocks the combos' signals so that filling them does not run OnToleranceEdited and emit
    // settingChanged back to whoever stored the setting.
    const QSignalBlocker a(tolerance_), b(tone_);
    tolerance_->setCurrentText(QStringLiteral("%1 %").arg(setting.tolerancePercent));
    // Clamped to 0 or 1 because the combo holds exactly two tones.
    tone_->setCurrentIndex(std::clamp(setting.tone, 0, 1));
    // A nominal of zero or below shows as an empty field, meaning none entered.
    nominal_->setText(setting.nominal > 0.0 ? QuantityText(setting.nominal, setting.nominalKind)
                                            : QString());
    nominalUsable_ = true;
    ApplyColours();
}

void TolerancePanel::SetToneNames(const QString& first, const QString& second) {
    if (tone_->itemText(0) != first || tone_->itemText(1) != second) {
        tone_->setItemText(0, first);
        tone_->setItemText(1, second);
    }
}

void TolerancePanel::OnNominalEdited() {
    const QString text = nominal_->text().trimmed();
    TypedQuantity typed;
    // An empty field clears the nominal. It counts as usable, and 0 means no nominal.
    if (text.isEmpty()) {
        nominalUsable_ = true;
        setting_.nominal = 0.0;
    } else if (Quantity kind = partKind_;
               ParseQuantity(text.toStdString(), typed) && typed.value > 0.0 &&
               (typed.unit == TypedUnit::None || UnitQuantity(typed.unit, kind))) {
        // The text parsed to a positive value with either no unit or one UnitQuantity accepts for
        // `kind`. The field is rewritten through QuantityText, so the typed form gives way to the
        // formatted one.
        nominalUsable_ = true;
        setting_.nominal = typed.value;
        setting_.nominalKind = kind;
        nominal_->setText(QuantityText(typed.value, kind));
    } else {
        // Unparsable, non-positive or wrong-unit text keeps the previous setting_.nominal. It
        // marks the field unusable, which shows the warning shade and suppresses the waiting dash
        // in ShowVerdict.
        nominalUsable_ = false;
    }
    ApplyColours();
    // Emitted after every edit, including a rejected one.
    emit settingChanged();
}

void TolerancePanel::OnToleranceEdited() {
    QString text = tolerance_->currentText();
    // Strips percent and plus-minus signs and takes a comma as the decimal point, so "5 %", "±5"
    // and "2,5" all parse.
    text.remove(QLatin1Char('%')).remove(QChar(0x00b1)).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double percent = text.trimmed().toDouble(&ok);
    // A rejected percent keeps the old value, but the tone is still read and the signal still
    // emitted.
    if (ok && percent > 0.0 && percent <= kLargestTolerance) {
        setting_.tolerancePercent = percent;
    }
    setting_.tone = std::clamp(tone_->currentIndex(), 0, 1);
    emit settingChanged();
}

void TolerancePanel::ShowVerdict(const ToleranceResult& result, Quantity partKind) {
    QString verdict, deviation;
    switch (result.verdict) {
        case Verdict::Pass:
            verdict = tr("PASS");
            break;
        case Verdict::Fail:
            verdict = tr("FAIL");
            break;
        case Verdict::None:
            // With no verdict, a dash shows only while a usable nominal is set and waits for a
            // reading. Otherwise the label stays empty.
            if (setting_.nominal > 0.0 && nominalUsable_) {
                verdict = QStringLiteral("\u2014");
            }
            break;
    }
    if (result.verdict != Verdict::None) {
        // A NaN deviation means the reading is not of the nominal's quantity, so the symbol the
        // part reads as is shown instead of a percent.
        if (std::isnan(result.deviationPercent)) {
            deviation = tr("reads as %1").arg(QuantityName(partKind));
        } else {
            // Sign first, then the magnitude to two places with a true minus sign: -0.123 shows as
            // "−0.12 %" and 1.5 as "+1.50 %".
            deviation = QStringLiteral("%1%2 %")
                            .arg(result.deviationPercent >= 0.0 ? QStringLiteral("+")
                                                                : QStringLiteral("\u2212"))
                            .arg(std::fabs(result.deviationPercent), 0, 'f', 2);
        }
    }
    verdict_->setText(verdict);
    deviation_->setText(deviation);
    // Recolours only when the verdict kind changes, not on every new deviation.
    if (shown_ != result.verdict) {
        shown_ = result.verdict;
        ApplyColours();
    }
}

QString TolerancePanel::VerdictText() const {
    if (shown_ == Verdict::None) {
        return QString();
    }
    // Built from the labels as shown, e.g. "Tolerance: PASS +0.12 % (nominal 10 mH ± 5 %)".
    return tr("Tolerance: %1 %2 (nominal %3 \u00b1 %4 %)")
        .arg(verdict_->text(), deviation_->text(), nominal_->text())
        .arg(setting_.tolerancePercent);
}

void TolerancePanel::ApplyColours() {
    const QPalette base = palette();
    QPalette v = base;
    // A coloured ground only under a verdict: no empty box without one.
    verdict_->setAutoFillBackground(shown_ != Verdict::None);
    // Pass and fail each get their own fixed ground with white text. Without a verdict the label
    // keeps the panel's palette.
    if (shown_ != Verdict::None) {
        v.setColor(QPalette::Window,
                   shown_ == Verdict::Pass ? QColor(0x1b, 0x7f, 0x3b) : QColor(0xc6, 0x28, 0x28));
        v.setColor(QPalette::WindowText, Qt::white);
    }
    verdict_->setPalette(v);
    QPalette field = base;
    // An unusable nominal shows its text in the warning shade taken from the panel's palette.
    if (!nominalUsable_) {
        field.setColor(QPalette::Text, ShadeColour(base, Shade::Warning));
    }
    nominal_->setPalette(field);
}

void TolerancePanel::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    // ApplyColours sets only the children's palettes, so recolouring here does not trigger another
    // PaletteChange on the panel.
    if (event->type() == QEvent::PaletteChange) {
        ApplyColours();
    }
}
