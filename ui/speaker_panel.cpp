/*
 * Shows a loudspeaker fit in a grid. The constructor creates a value label and a sigma label for
 * each row of kRows, stored under the row's name in values_ and sigmas_. Show fills them from the
 * sweep results through a helper that rounds each sigma to its value's decimals, writes a note on
 * the coil and residual, and then adds mechanical values when they were found. Options reads the
 * coil choice and the fixed Re back for the fit. Value, Sigma, Note and Sheet read the shown text
 * back, while ModelCurve and CoilName use parameters_ from the last fit; fitted_ gates these
 * three.
 */
#include "ui/speaker_panel.h"
#include "plot/unit_name.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <cmath>

#include "engine/unit_text.h"

namespace {

// The name is used as the row label, the object names and the map key; the unit is shown as
// written.
struct Row {
    const char* name;
    const char* unit;
};
// The units as the parameter sheets spell them (UnitText).
const Row kRows[] = {{"Re", UnitText(Unit::Ohm, Charset::Utf8)},
                     {"fs", UnitText(Unit::Hertz, Charset::Utf8)},
                     {"Qms", ""},
                     {"Qes", ""},
                     {"Qts", ""},
                     {"Le", "mH"},
                     {"Mms", "g"},
                     {"Cms", "mm/N"},
                     {"BL", UnitText(Unit::TeslaMetre, Charset::Utf8)},
                     {"Vas", UnitText(Unit::Litre, Charset::Utf8)}};

}  // namespace

SpeakerPanel::SpeakerPanel(QWidget* parent) : QGroupBox(QStringLiteral("Loudspeaker"), parent) {
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // The fit's choices: the coil model and a DC reading of Re.
    coil_ = new QComboBox(this);
    coil_->setObjectName(QStringLiteral("coilModel"));
    coil_->addItem(QStringLiteral("auto"));
    // Row 0 is "auto" and row i is kCoilModels[i - 1]; Options depends on this order.
    for (const CoilModel model : kCoilModels) {
        coil_->addItem(QString::fromUtf8(CoilModelKey(model)));
    }
    coil_->setToolTip(
        QStringLiteral("The voice coil's model: j\u03c9Le; Le + L2 with R2 across it; "
                       "Krm\u00b7\u03c9^Erm + jKxm\u00b7\u03c9^Exm; K(j\u03c9)^n; or auto, the "
                       "one the Bayesian information criterion prefers."));
    reDc_ = new QDoubleSpinBox(this);
    reDc_->setObjectName(QStringLiteral("reDc"));
    reDc_->setRange(0.0, 1000.0);
    reDc_->setDecimals(3);
    // The minimum, 0, is shown as "fitted", and Options passes that 0 on as fixedRe.
    reDc_->setSpecialValueText(QStringLiteral("fitted"));
    reDc_->setSuffix(" " + UnitName(Unit::Ohm));
    reDc_->setToolTip(QStringLiteral("Re as a DC ohmmeter reads it, held in the fit."));
    grid->addWidget(new QLabel(QStringLiteral("Coil"), this), 0, 0);
    grid->addWidget(coil_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Re (DC)"), this), 0, 4);
    grid->addWidget(reDc_, 0, 5, 1, 3);
    // Two columns of name, value, sigma and unit: the free-air values left, the mechanical
    // right.
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
        // The first six rows go in the left column from grid row 1, and the rest in the right
        // column from grid row 1; for example, i = 7 lands in row 2, column 4.
        const int row = 1 + (i < 6 ? i : i - 6);
        const int column = i < 6 ? 0 : 4;
        const QString name = QString::fromUtf8(kRows[i].name);
        // "–" marks a value that is not shown; Clear sets it, and Sheet skips rows that still have
        // it.
        auto* value = new QLabel(QStringLiteral("–"), this);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The minimum widths keep the columns from shifting as values appear.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000.00")));
        value->setObjectName(name);
        auto* sigma = new QLabel(this);
        sigma->setTextInteractionFlags(Qt::TextSelectableByMouse);
        sigma->setObjectName(name + QStringLiteral("Sigma"));
        sigma->setMinimumWidth(sigma->fontMetrics().horizontalAdvance(QStringLiteral("± <0.001")));
        grid->addWidget(new QLabel(name, this), row, column);
        grid->addWidget(value, row, column + 1);
        grid->addWidget(sigma, row, column + 2);
        grid->addWidget(new QLabel(QString::fromUtf8(kRows[i].unit), this), row, column + 3);
        values_[name] = value;
        sigmas_[name] = sigma;
    }
    grid->setColumnMinimumWidth(4, 36);
    // The two unit columns absorb any extra width.
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(7, 1);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    // Room for two lines, which a wrapped label does not claim from its layout by itself.
    note_->setMinimumHeight(2 * note_->fontMetrics().lineSpacing() + 2);
    // The note goes below the six parameter rows and spans all eight columns.
    grid->addWidget(note_, 7, 0, 1, 8);
    Clear();
}

SpeakerFitOptions SpeakerPanel::Options() const {
    SpeakerFitOptions options;
    // Row 0 means auto; any other row maps to the model at row - 1.
    options.autoCoil = coil_->currentIndex() == 0;
    if (!options.autoCoil) {
        options.coil = kCoilModels[coil_->currentIndex() - 1];
    }
    options.fixedRe = reDc_->value();
    return options;
}

void SpeakerPanel::Clear() {
    for (auto& [name, label] : values_) {
        label->setText(QStringLiteral("–"));
    }
    for (auto& [name, label] : sigmas_) {
        label->clear();
    }
    // Clearing fitted_ makes ModelCurve, CoilName and Sheet return nothing until a later Show
    // succeeds.
    fitted_ = false;
    note_->setText(QStringLiteral("Tick “Loudspeaker” before the sweep to fit a driver."));
}

void SpeakerPanel::Show(const SweepResults& results, const QString& problem) {
    // Clearing first leaves every row that this result does not fill showing "–".
    Clear();
    const SpeakerFit& free = results.speaker;
    // Without a fit, the note gives the reason and fitted_ stays false.
    if (!results.speakerFitted) {
        note_->setText(QStringLiteral("No fit: %1.")
                           .arg(QString::fromUtf8(SpeakerFitResultText(free.result))));
        return;
    }
    const SpeakerParameters& p = free.parameters;
    const SpeakerUncertainty& u = free.uncertainty;
    fitted_ = true;
    parameters_ = p;
    // The name must be one of the kRows names, since the labels are looked up by it.
    const auto put = [this](const char* name, double value, double sigma, int decimals) {
        const QString key = QString::fromUtf8(name);
        values_[key]->setText(QString::number(value, 'f', decimals));
        // At the value's decimals; below half the last digit as "< 1 digit".
        const double digit = std::pow(10.0, -decimals);
        QString text;
        if (sigma > 0.0) {
            text = sigma < digit / 2.0 ? QStringLiteral("± <%1").arg(digit, 0, 'f', decimals)
                                       : QStringLiteral("± %1").arg(sigma, 0, 'f', decimals);
        }
        sigmas_[key]->setText(text);
    };
    put("Re", p.re, u.re, 2);
    put("fs", p.fs, u.fs, 1);
    put("Qms", p.qms, u.qms, 2);
    put("Qes", p.qes, u.qes, 3);
    put("Qts", p.qts, u.qts, 3);
    // Le is shown only for these two models; the other models describe the coil by their own terms
    // in the note.
    if (p.coil == CoilModel::Plain || p.coil == CoilModel::Lr2) {
        put("Le", p.le * 1e3, u.le * 1e3, 3);
    }
    QString coil;
    switch (p.coil) {
        case CoilModel::Plain:
            break;
        case CoilModel::Lr2:
            coil = QStringLiteral(": L2 %1 mH, R2 %2 Ω")
                       .arg(p.l2 * 1e3, 0, 'g', 4)
                       .arg(p.r2, 0, 'g', 4);
            break;
        case CoilModel::PowerLaw:
            coil = QStringLiteral(": Krm %1, Erm %2, Kxm %3, Exm %4")
                       .arg(p.krm, 0, 'g', 4)
                       .arg(p.erm, 0, 'g', 4)
                       .arg(p.kxm, 0, 'g', 4)
                       .arg(p.exm, 0, 'g', 4);
            break;
        case CoilModel::Fractional:
            coil = QStringLiteral(": K %1, n %2").arg(p.fracK, 0, 'g', 4).arg(p.fracN, 0, 'g', 4);
            break;
    }
    // The residual is a fraction shown as a percentage; for example, 0.0123 becomes 1.23 %.
    QString note = QStringLiteral("Coil %1%2. Residual %3 % RMS (%4).")
                       .arg(QString::fromUtf8(CoilModelKey(p.coil)), coil)
                       .arg(free.residual * 100.0, 0, 'f', 2)
                       .arg(QString::fromUtf8(FitGrade(free.residual)));
    if (free.freeRe > 0.0) {
        note += QStringLiteral(" Re fitted alone: %1 Ω.").arg(free.freeRe, 0, 'f', 3);
    }
    note_->setText(note);
    // A problem replaces the whole note, and the mechanical rows stay "–".
    if (!problem.isEmpty()) {
        note_->setText(QStringLiteral("No mechanical values: %1.").arg(problem));
        return;
    }
    if (!results.mechanicsFound) {
        return;
    }
    const DriverMechanics& m = results.mechanics;
    const DriverMechanics& s = results.mechanicsSigma;
    // The factors of 1e3 match the row units g, mm/N and litres.
    put("Mms", m.mms * 1e3, s.mms * 1e3, 2);
    put("Cms", m.cms * 1e3, s.cms * 1e3, 3);
    put("BL", m.bl, s.bl, 2);
    put("Vas", m.vas * 1e3, s.vas * 1e3, 1);
    // The values above are by the first method; Vas by each further one in the note.
    for (std::size_t i = 1; i < results.methods.size(); ++i) {
        const MechanicsFit& other = results.methods[i];
        // Any method other than the sealed box or dual added mass is named "the added mass".
        const QString by = other.method == VasMethod::SealedBox ? QStringLiteral("the box")
                           : other.method == VasMethod::DualAddedMass
                               ? QStringLiteral("two masses")
                               : QStringLiteral("the added mass");
        note_->setText(note_->text() + QStringLiteral(" Vas by %1: %2 ± %3 L.")
                                           .arg(by)
                                           .arg(other.values.vas * 1e3, 0, 'f', 1)
                                           .arg(other.sigma.vas * 1e3, 0, 'f', 1));
    }
}

QString SpeakerPanel::Value(const QString& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? QString() : found->second->text();
}

std::vector<SweepPoint> SpeakerPanel::ModelCurve(double low, double high, int count) const {
    std::vector<SweepPoint> points;
    // Returns no points without a fit, with fewer than 2 points, or unless 0 < low < high; a NaN
    // bound also fails these comparisons.
    if (!fitted_ || count < 2 || !(high > low) || !(low > 0.0)) {
        return points;
    }
    for (int i = 0; i < count; ++i) {
        // Points are spaced evenly on a log scale; for example, low 10, high 1000 and count 3 give
        // 10, 100 and 1000.
        const double f = low * std::pow(high / low, static_cast<double>(i) / (count - 1));
        points.push_back({f, SpeakerImpedance(parameters_, f), 0.0});
    }
    return points;
}

QString SpeakerPanel::CoilName() const {
    return fitted_ ? QString::fromUtf8(CoilModelKey(parameters_.coil)) : QString();
}

QStringList SpeakerPanel::Sheet() const {
    QStringList lines;
    if (!fitted_) {
        return lines;
    }
    for (const Row& row : kRows) {
        const QString name = QString::fromUtf8(row.name);
        const QString value = Value(name);
        // Rows that this fit left at "–" are left out of the sheet.
        if (value != QStringLiteral("–")) {
            // simplified() collapses runs of whitespace, so a blank sigma or unit leaves no double
            // spaces.
            lines << QStringLiteral("%1 %2 %3 %4")
                         .arg(name, -4)
                         .arg(value, Sigma(name), QString::fromUtf8(row.unit))
                         .simplified();
        }
    }
    // The note always comes last, after the parameter lines.
    lines << Note();
    return lines;
}

QString SpeakerPanel::Sigma(const QString& name) const {
    const auto found = sigmas_.find(name);
    return found == sigmas_.end() ? QString() : found->second->text();
}

QString SpeakerPanel::Note() const {
    return note_->text();
}
