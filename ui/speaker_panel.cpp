#include "ui/speaker_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <cmath>

#include "engine/driver_mechanics.h"

namespace {

struct Row {
    const char* name;
    const char* unit;
};
constexpr Row kRows[] = {{"Re", "Ω"},  {"fs", "Hz"}, {"Qms", ""},     {"Qes", ""},   {"Qts", ""},
                         {"Le", "mH"}, {"Mms", "g"}, {"Cms", "mm/N"}, {"BL", "T·m"}, {"Vas", "L"}};

}  // namespace

SpeakerPanel::SpeakerPanel(QWidget* parent) : QGroupBox(QStringLiteral("Loudspeaker"), parent) {
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    // Two columns of name, value and unit: the free-air values left, the mechanical right.
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
        const int row = i < 6 ? i : i - 6;
        const int column = i < 6 ? 0 : 3;
        const QString name = QString::fromUtf8(kRows[i].name);
        auto* value = new QLabel(QStringLiteral("–"), this);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000.00")));
        value->setObjectName(name);
        grid->addWidget(new QLabel(name, this), row, column);
        grid->addWidget(value, row, column + 1);
        grid->addWidget(new QLabel(QString::fromUtf8(kRows[i].unit), this), row, column + 2);
        values_[name] = value;
    }
    grid->setColumnMinimumWidth(3, 36);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(5, 1);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    grid->addWidget(note_, 6, 0, 1, 6);
    Clear();
}

void SpeakerPanel::Clear() {
    for (auto& [name, label] : values_) {
        label->setText(QStringLiteral("–"));
    }
    note_->setText(QStringLiteral("Tick “Loudspeaker” before the sweep to fit a driver."));
}

void SpeakerPanel::Fit(const std::vector<SweepPoint>& points,
                       const std::vector<SweepPoint>* massPoints, double addedMass,
                       double diameter) {
    Clear();
    const SpeakerFit free = FitSpeaker(points);
    if (free.result != SpeakerFitResult::Ok) {
        note_->setText(QStringLiteral("No fit: %1.")
                           .arg(QString::fromUtf8(SpeakerFitResultText(free.result))));
        return;
    }
    const SpeakerParameters& p = free.parameters;
    const auto put = [this](const char* name, double value, int decimals) {
        values_[QString::fromUtf8(name)]->setText(QString::number(value, 'f', decimals));
    };
    put("Re", p.re, 2);
    put("fs", p.fs, 1);
    put("Qms", p.qms, 2);
    put("Qes", p.qes, 3);
    put("Qts", p.qts, 3);
    put("Le", p.le * 1e3, 3);
    note_->setText(QStringLiteral("Fit within %1 % RMS.").arg(free.residual * 100.0, 0, 'f', 2));
    if (massPoints == nullptr) {
        return;
    }
    const SpeakerFit loaded = FitSpeaker(*massPoints);
    if (loaded.result != SpeakerFitResult::Ok) {
        note_->setText(QStringLiteral("No fit with the added mass: %1.")
                           .arg(QString::fromUtf8(SpeakerFitResultText(loaded.result))));
        return;
    }
    DriverMechanics m;
    const AddedMassResult result =
        DriverMechanicsFromAddedMass(p, loaded.parameters, addedMass, diameter, m);
    if (result != AddedMassResult::Ok) {
        note_->setText(QStringLiteral("No mechanical values: %1.")
                           .arg(QString::fromUtf8(AddedMassResultText(result))));
        return;
    }
    put("Mms", m.mms * 1e3, 2);
    put("Cms", m.cms * 1e3, 3);
    put("BL", m.bl, 2);
    put("Vas", m.vas * 1e3, 1);
}

QString SpeakerPanel::Value(const QString& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? QString() : found->second->text();
}

QString SpeakerPanel::Note() const {
    return note_->text();
}
