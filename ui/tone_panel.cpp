/*
 * Shows one tone's reading of a part in a framed grid. The grid holds a title with the frequency
 * and model, the main and secondary quantities each split into symbol, value, unit and
 * uncertainty, a line with |Z| and phase, and a budget line with optional terms. ShowReading fills
 * the labels from a PartReading through LabelQuantity, and ShowNothing resets them to dashes. Both
 * also rebuild text_, the one-line form Text returns. Fonts are scaled from the panel's own font,
 * and minimum widths come from the widest expected texts; both are redone on each font change so
 * the panel keeps its size.
 */
#include "ui/tone_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include "engine/measured_text.h"
#include "plot/unit_name.h"

namespace {

// Type sizes relative to the window's font.
constexpr double kMainScale = 2.6;
constexpr double kSecondaryScale = 1.7;
constexpr double kUncertaintyScale = 1.15;

// The widest texts a value and an uncertainty take, so that the panel keeps its size.
const char* const kWidestValue = "-8888.888";
const char* const kWidestUncertainty = "\u00b1 0.00088 m\u03a9";
const char* const kWidestUnit = "m\u03a9";

// The placeholder for a missing value, and the first text of every label MakeLabel creates.
QString Dash() {
    return QStringLiteral("\u2014");
}

// Plain text format, so a value containing "<" or "&" is never read as rich text.
QLabel* MakeLabel(QWidget* parent, const QString& name, Qt::Alignment alignment) {
    auto* label = new QLabel(Dash(), parent);
    label->setObjectName(name);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont Scaled(const QFont& base, double scale, bool bold) {
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * scale);
    f.setBold(bold);
    return f;
}

// Measures with the label's current font, so it must run after that label's font is set. The extra
// 2 pixels widen the minimum slightly.
void SetWidestText(QLabel* label, const char* widest) {
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromUtf8(widest)) + 2);
}

QString SignedText(const std::string& s) {
    // A true minus sign reads better than a hyphen in large type.
    QString text = QString::fromStdString(s);
    // Only a leading hyphen is replaced: "-1.5" becomes "−1.5", and hyphens elsewhere stay.
    if (text.startsWith(QLatin1Char('-'))) {
        text.replace(0, 1, QChar(0x2212));
    }
    return text;
}

}  // namespace

// Splits a measured value into labels. Only quantities that take a prefix get an SI prefix, and
// the unit is that prefix plus the quantity's unit. The uncertainty gets a leading "± " and a
// trailing unit when there is one. `joined` is the engine's single-string form, used for copying.
QuantityLabels LabelQuantity(const Measured& m, Quantity kind) {
    const MeasuredText t = FormatMeasured(
        m.value, m.uncertainty, QuantityHasPrefix(kind) ? PrefixStyle::Si : PrefixStyle::None);
    QuantityLabels labels;
    labels.value = SignedText(t.value);
    labels.unit = QString::fromStdString(t.prefix + QuantityUnit(kind));
    // A value without uncertainty text leaves labels.uncertainty empty.
    if (!t.uncertainty.empty()) {
        labels.uncertainty = QStringLiteral("\u00b1 ") + QString::fromStdString(t.uncertainty);
        if (!labels.unit.isEmpty()) {
            labels.uncertainty += QLatin1Char(' ') + labels.unit;
        }
    }
    labels.joined = QString::fromStdString(JoinMeasured(t, QuantityUnit(kind)));
    return labels;
}

TonePanel::TonePanel(const QString& name, QWidget* parent) : QFrame(parent) {
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    title_ = MakeLabel(this, name + QStringLiteral("Title"), Qt::AlignLeft | Qt::AlignVCenter);
    remark_ = MakeLabel(this, name + QStringLiteral("Remark"), Qt::AlignRight | Qt::AlignVCenter);
    // The remark starts blank; the title is filled by ShowNothing at the end of construction.
    remark_->clear();
    grid->addWidget(title_, 0, 0, 1, 3);
    grid->addWidget(remark_, 0, 3);

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignBaseline;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignBaseline;
    mainSymbol_ = MakeLabel(this, name + QStringLiteral("MainSymbol"), left);
    mainValue_ = MakeLabel(this, name + QStringLiteral("MainValue"), right);
    mainUnit_ = MakeLabel(this, name + QStringLiteral("MainUnit"), left);
    mainUncertainty_ = MakeLabel(this, name + QStringLiteral("MainUncertainty"), left);
    secondarySymbol_ = MakeLabel(this, name + QStringLiteral("SecondarySymbol"), left);
    secondaryValue_ = MakeLabel(this, name + QStringLiteral("SecondaryValue"), right);
    secondaryUnit_ = MakeLabel(this, name + QStringLiteral("SecondaryUnit"), left);
    secondaryUncertainty_ = MakeLabel(this, name + QStringLiteral("SecondaryUncertainty"), left);
    impedance_ = MakeLabel(this, name + QStringLiteral("Impedance"), left);
    // Only the two value labels keep MakeLabel's dash; symbols, units and uncertainties start
    // blank.
    for (QLabel* l : {mainSymbol_, mainUnit_, mainUncertainty_, secondarySymbol_, secondaryUnit_,
                      secondaryUncertainty_}) {
        l->clear();
    }

    // Baseline alignment lines up the large value with the smaller symbol, unit and uncertainty on
    // each row.
    grid->addWidget(mainSymbol_, 1, 0, Qt::AlignBaseline);
    grid->addWidget(mainValue_, 1, 1, Qt::AlignBaseline);
    grid->addWidget(mainUnit_, 1, 2, Qt::AlignBaseline);
    grid->addWidget(mainUncertainty_, 1, 3, Qt::AlignBaseline);
    grid->addWidget(secondarySymbol_, 2, 0, Qt::AlignBaseline);
    grid->addWidget(secondaryValue_, 2, 1, Qt::AlignBaseline);
    grid->addWidget(secondaryUnit_, 2, 2, Qt::AlignBaseline);
    grid->addWidget(secondaryUncertainty_, 2, 3, Qt::AlignBaseline);
    grid->addWidget(impedance_, 3, 0, 1, 4);
    budget_ = MakeLabel(this, name + QStringLiteral("Budget"), Qt::AlignLeft | Qt::AlignVCenter);
    terms_ = MakeLabel(this, name + QStringLiteral("BudgetTerms"), Qt::AlignLeft | Qt::AlignTop);
    budget_->clear();
    terms_->clear();
    // Hidden until SetBudget asks for the terms and gives non-empty text.
    terms_->setVisible(false);
    grid->addWidget(budget_, 4, 0, 1, 4);
    grid->addWidget(terms_, 5, 0, 1, 4);
    // The uncertainty column takes the spare width, so the value and unit columns stay at their
    // minimum widths.
    grid->setColumnStretch(3, 1);
    ApplyFonts();
    ShowNothing(QString(), 0.0);
}

void TonePanel::ApplyFonts() {
    const QFont base = font();
    const QFont big = Scaled(base, kMainScale, true);
    const QFont medium = Scaled(base, kSecondaryScale, true);
    const QFont small = Scaled(base, kUncertaintyScale, false);
    // Symbols and units use the value's size but not bold.
    mainSymbol_->setFont(Scaled(base, kMainScale, false));
    mainValue_->setFont(big);
    mainUnit_->setFont(Scaled(base, kMainScale, false));
    mainUncertainty_->setFont(small);
    secondarySymbol_->setFont(Scaled(base, kSecondaryScale, false));
    secondaryValue_->setFont(medium);
    secondaryUnit_->setFont(Scaled(base, kSecondaryScale, false));
    secondaryUncertainty_->setFont(small);
    QFont title = base;
    title.setBold(true);
    title_->setFont(title);
    // Widths are set after the fonts because SetWidestText measures with each label's own font.
    SetWidestText(mainValue_, kWidestValue);
    SetWidestText(secondaryValue_, kWidestValue);
    SetWidestText(mainUnit_, kWidestUnit);
    SetWidestText(secondaryUnit_, kWidestUnit);
    SetWidestText(mainUncertainty_, kWidestUncertainty);
    SetWidestText(secondaryUncertainty_, kWidestUncertainty);
    // Symbol columns are sized to fit "ESR".
    SetWidestText(mainSymbol_, "ESR");
    SetWidestText(secondarySymbol_, "ESR");
}

void TonePanel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Child labels receive their own font changes, so only a change to the panel's font reruns the
    // scaling.
    if (event->type() == QEvent::FontChange) {
        ApplyFonts();
    }
}

void TonePanel::ShowFrequency(double frequency, const QString& model) {
    // A positive frequency shows with up to six significant digits followed by the hertz unit
    // name. Zero or less shows "Tone".
    QString title =
        frequency > 0.0
            ? QStringLiteral("%1 %2").arg(frequency, 0, 'g', 6).arg(UnitName(Unit::Hertz))
            : tr("Tone");
    if (!model.isEmpty()) {
        title += QStringLiteral(", ") + model;
    }
    title_->setText(title);
}

void TonePanel::ShowReading(const PartReading& r, double frequency) {
    // The model word follows the frequency after a comma.
    ShowFrequency(frequency, r.model == PartModel::Series ? tr("series") : tr("parallel"));
    const QuantityLabels main = LabelQuantity(r.main, r.mainKind);
    const QuantityLabels secondary = LabelQuantity(r.secondary, r.secondaryKind);
    // Both symbols get the main kind as their last argument, so the secondary's symbol can depend
    // on what the part mainly is.
    const QString mainSymbol =
        QString::fromStdString(QuantitySymbol(r.mainKind, r.model, r.mainKind));
    const QString secondarySymbol =
        QString::fromStdString(QuantitySymbol(r.secondaryKind, r.model, r.mainKind));
    mainSymbol_->setText(mainSymbol);
    mainValue_->setText(main.value);
    mainUnit_->setText(main.unit);
    mainUncertainty_->setText(main.uncertainty);
    secondarySymbol_->setText(secondarySymbol);
    secondaryValue_->setText(secondary.value);
    secondaryUnit_->setText(secondary.unit);
    secondaryUncertainty_->setText(secondary.uncertainty);

    // |Z| is formatted as a resistance, taking that quantity's unit and prefix.
    const QuantityLabels magnitude = LabelQuantity(r.magnitude, Quantity::Resistance);
    const MeasuredText phase =
        FormatMeasured(r.phaseDegrees.value, r.phaseDegrees.uncertainty, PrefixStyle::None);
    // Copied text keeps the plain minus that other programs read as a sign.
    const QString phaseText = QString::fromStdString(JoinMeasured(phase, "\u00b0"))
                                  .replace(QStringLiteral(" \u00b0"), QStringLiteral("\u00b0"));
    // phaseText has the space before the degree sign removed, e.g. "-12.3 °" becomes "-12.3°".
    // Only the shown copy gets the true minus through SignedText.
    impedance_->setText(QStringLiteral("|Z| %1    \u03b8 %2")
                            .arg(magnitude.joined, SignedText(phaseText.toStdString())));
    // Uses title_ as ShowFrequency just set it, so that call must come first.
    text_ = QStringLiteral("%1: %2 = %3, %4 = %5, |Z| = %6, \u03b8 = %7")
                .arg(title_->text(), mainSymbol, main.joined, secondarySymbol, secondary.joined,
                     magnitude.joined, phaseText);
}

void TonePanel::ShowNothing(const QString& status, double frequency) {
    ShowFrequency(frequency, status);
    for (QLabel* l : {mainValue_, secondaryValue_}) {
        l->setText(Dash());
    }
    for (QLabel* l : {mainSymbol_, mainUnit_, mainUncertainty_, secondarySymbol_, secondaryUnit_,
                      secondaryUncertainty_}) {
        l->clear();
    }
    impedance_->setText(QStringLiteral("|Z| %1    \u03b8 %1").arg(Dash()));
    // The status passed in is appended to the title, and so appears in the copied text.
    text_ = QStringLiteral("%1: no reading").arg(title_->text());
}

void TonePanel::SetBudget(const QString& line, const QString& terms, bool showTerms) {
    budget_->setText(line);
    terms_->setText(terms);
    // The terms are shown only when asked for and not empty.
    terms_->setVisible(showTerms && !terms.isEmpty());
}

void TonePanel::SetRemark(const QString& remark) {
    remark_->setText(remark);
}

QString TonePanel::Text() const {
    return text_;
}
