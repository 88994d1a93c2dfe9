#include "ui/readout_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "engine/measure_mode.h"
#include "settings/registry_settings.h"
#include "ui/level_check.h"
#include "ui/measured_text.h"
#include "ui/quantity_input.h"
#include "ui/readout_source.h"
#include "ui/strip_chart.h"
#include "ui/tone_panel.h"

namespace {

constexpr double kTolerances[] = {1.0, 2.0, 5.0, 10.0, 20.0};
constexpr double kLargestTolerance = 1000.0;  // percent
constexpr double kLargestLoadOhms = 2e6;      // what the settings file keeps in milliohms
constexpr double kHintScale = 1.1;

bool IsMeasureMode(std::int32_t mode) {
    return mode == MODE_MEASURE_1 || mode == MODE_MEASURE_2;
}

QString ModeName(std::int32_t mode) {
    switch (mode) {
        case MODE_CAL_OPEN:
            return QStringLiteral("Calibrating open");
        case MODE_CAL_SHORT:
            return QStringLiteral("Calibrating short");
        case MODE_MEASURE_1:
            return QStringLiteral("Measure 1st mtd");
        case MODE_MEASURE_2:
            return QStringLiteral("Measure 2nd mtd");
        default:
            return QString();
    }
}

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

QString QuantityName(Quantity kind) {
    switch (kind) {
        case Quantity::Inductance:
            return QStringLiteral("L");
        case Quantity::Capacitance:
            return QStringLiteral("C");
        case Quantity::Resistance:
            return QStringLiteral("R");
        default:
            return QString();
    }
}

// A typed value written back: "10 mH", "4.7 kΩ", "100 nF".
QString NominalText(double value, Quantity kind) {
    const int exponent = EngineeringExponent(value);
    return QStringLiteral("%1 %2%3").arg(QString::number(value / std::pow(10.0, exponent), 'g', 9),
                                         QString::fromStdString(SiPrefix(exponent)),
                                         QString::fromStdString(QuantityUnit(kind)));
}

MainChoice FixedMain(Quantity kind) {
    switch (kind) {
        case Quantity::Inductance:
            return MainChoice::Inductance;
        case Quantity::Capacitance:
            return MainChoice::Capacitance;
        default:
            return MainChoice::Resistance;
    }
}

// A level in dBFS to one decimal, with a true minus sign; minus infinity for silence.
QString Dbfs(double level) {
    const double db = LevelDbfs(level);
    if (!std::isfinite(db)) {
        return QStringLiteral("\u2212\u221e");
    }
    return QString::number(db, 'f', 1).replace(QLatin1Char('-'), QChar(0x2212));
}

// "1 block", "3 blocks".
QString Counted(std::int64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QLabel* Buddy(const QString& text, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QComboBox* Combo(const char* name, const QStringList& items, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    return c;
}

QLabel* StatusLabel(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

ReadoutWindow::ReadoutWindow(ReadoutSource& source, CRegistrySettings& settings, QWidget* parent)
    : QDialog(parent), source_(source), settings_(settings) {
    setObjectName(QStringLiteral("PrecisionReadout"));
    setWindowTitle(tr("Precision readout"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setSizeGripEnabled(true);
    stored_ = ReadReadoutSettings(settings_);
    current_ = stored_;
    BuildControls();
    ApplySettings();
    ApplyColours();

    connect(&source_, &ReadoutSource::blocksWaiting, this, &ReadoutWindow::TakeBlocks);
    connect(&source_, &ReadoutSource::runStarted, this, &ReadoutWindow::OnRunStarted);
    connect(&source_, &ReadoutSource::runStopped, this, &ReadoutWindow::OnRunStopped);
    running_ = source_.Running();
    chooseLogPath_ = [this] {
        return QFileDialog::getSaveFileName(this, tr("Log to CSV"), QString(),
                                            tr("CSV files (*.csv);;All files (*)"));
    };
    Refresh();
    PlaceWindow();
    // Not a text field: a blinking caret would wake the idle window twice a second.
    hold_->setFocus();
}

ReadoutWindow::~ReadoutWindow() {
    if (isVisible()) {
        current_.geometry = QRect(pos(), size());
        SaveSettings();
    }
    if (learningLoad_) {
        source_.EndLoad();
    }
    log_.Close();
}

void ReadoutWindow::BuildControls() {
    auto* root = new QVBoxLayout(this);

    runState_ = StatusLabel("readoutRunState", this);
    root->addWidget(runState_);

    auto* panels = new QHBoxLayout;
    for (int t = 0; t < VECTOR_TONES; ++t) {
        tones_[t] = new TonePanel(QStringLiteral("tone%1").arg(t + 1), this);
        panels->addWidget(tones_[t], 1);
    }
    root->addLayout(panels);

    hint_ = StatusLabel("readoutHint", this);
    hint_->setWordWrap(true);
    QFont hintFont = font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * kHintScale);
    hint_->setFont(hintFont);
    root->addWidget(hint_);

    chart_ = new StripChart(this);
    chart_->setObjectName(QStringLiteral("readoutChart"));
    chart_->setMinimumHeight(fontMetrics().height() * 16);
    root->addWidget(chart_, 1);

    auto* groups = new QHBoxLayout;
    // Calibration and the load step.
    auto* calibration = new QGroupBox(tr("Calibration"), this);
    auto* cal = new QGridLayout(calibration);
    openState_ = StatusLabel("readoutOpenState", calibration);
    shortState_ = StatusLabel("readoutShortState", calibration);
    loadState_ = StatusLabel("readoutLoadState", calibration);
    cal->addWidget(new QLabel(tr("Open"), calibration), 0, 0);
    cal->addWidget(openState_, 0, 1, 1, 2);
    cal->addWidget(new QLabel(tr("Short"), calibration), 1, 0);
    cal->addWidget(shortState_, 1, 1, 1, 2);
    cal->addWidget(new QLabel(tr("Load"), calibration), 2, 0);
    cal->addWidget(loadState_, 2, 1, 1, 2);
    loadOhms_ = new QLineEdit(calibration);
    loadOhms_->setObjectName(QStringLiteral("readoutLoadOhms"));
    loadOhms_->setToolTip(tr("The known resistor's value, e.g. 100, 1k or 4.7 k\u03a9"));
    cal->addWidget(Buddy(tr("Known &resistor"), loadOhms_, calibration), 3, 0);
    cal->addWidget(loadOhms_, 3, 1, 1, 2);
    learnLoad_ = Button(tr("L&earn load"), "readoutLearnLoad", calibration);
    learnLoad_->setToolTip(tr("In a measure mode, with the known resistor in place of the device"));
    forgetLoad_ = Button(tr("&Forget load"), "readoutForgetLoad", calibration);
    forgetLoad_->setToolTip(tr("Take R serial as entered again"));
    cal->addWidget(learnLoad_, 4, 1);
    cal->addWidget(forgetLoad_, 4, 2);
    cal->setColumnStretch(1, 1);
    cal->setColumnStretch(2, 1);
    groups->addWidget(calibration);

    // Signal levels.
    auto* levels = new QGroupBox(tr("Signal levels"), this);
    auto* lev = new QGridLayout(levels);
    driveLevel_ = StatusLabel("readoutDriveLevel", levels);
    senseLevel_ = StatusLabel("readoutSenseLevel", levels);
    driveState_ = StatusLabel("readoutDriveState", levels);
    senseState_ = StatusLabel("readoutSenseState", levels);
    warnings_ = StatusLabel("readoutWarnings", levels);
    warnings_->setWordWrap(true);
    // Room for the widest level line and state, so that the window keeps its width.
    const QString widestLevel =
        tr("peak %1 \u00b7 tones %2 dBFS")
            .arg(QStringLiteral("\u221288.8 dBFS"), QStringLiteral("\u221288.8 / \u221288.8"));
    for (QLabel* l : {driveLevel_, senseLevel_}) {
        l->setMinimumWidth(fontMetrics().horizontalAdvance(widestLevel) + 2);
    }
    QFont badge = font();
    badge.setBold(true);
    for (QLabel* l : {driveState_, senseState_}) {
        l->setFont(badge);
        l->setMinimumWidth(QFontMetrics(badge).horizontalAdvance(tr("near full")) + 2);
    }
    lev->addWidget(new QLabel(tr("Drive"), levels), 0, 0);
    lev->addWidget(driveLevel_, 0, 1);
    lev->addWidget(driveState_, 0, 2);
    lev->addWidget(new QLabel(tr("Sense"), levels), 1, 0);
    lev->addWidget(senseLevel_, 1, 1);
    lev->addWidget(senseState_, 1, 2);
    lev->addWidget(warnings_, 2, 0, 1, 3);
    lev->setRowStretch(3, 1);
    lev->setColumnStretch(1, 1);
    groups->addWidget(levels, 1);

    // Tolerance check.
    auto* check = new QGroupBox(tr("Tolerance check"), this);
    auto* tol = new QGridLayout(check);
    nominal_ = new QLineEdit(check);
    nominal_->setObjectName(QStringLiteral("readoutNominal"));
    nominal_->setPlaceholderText(tr("e.g. 10 mH"));
    nominal_->setToolTip(tr("The part's nominal value, e.g. 10u, 4.7 k\u03a9 or 100 nF"));
    QStringList tolerances;
    for (const double t : kTolerances) {
        tolerances << QStringLiteral("%1 %").arg(t);
    }
    toleranceBox_ = Combo("readoutTolerance", tolerances, check);
    toleranceBox_->setEditable(true);
    toleranceBox_->setInsertPolicy(QComboBox::NoInsert);
    toleranceTone_ = Combo("readoutToleranceTone", {tr("first tone"), tr("second tone")}, check);
    verdict_ = StatusLabel("readoutVerdict", check);
    verdict_->setAlignment(Qt::AlignCenter);
    QFont verdictFont = font();
    verdictFont.setPointSizeF(verdictFont.pointSizeF() * 1.6);
    verdictFont.setBold(true);
    verdict_->setFont(verdictFont);
    verdict_->setMinimumWidth(QFontMetrics(verdictFont).horizontalAdvance(QStringLiteral("FAIL")) +
                              fontMetrics().averageCharWidth() * 4);
    verdict_->setAutoFillBackground(true);
    deviation_ = StatusLabel("readoutDeviation", check);
    tol->addWidget(Buddy(tr("&Nominal"), nominal_, check), 0, 0);
    tol->addWidget(nominal_, 0, 1, 1, 3);
    tol->addWidget(Buddy(tr("&Tolerance \u00b1"), toleranceBox_, check), 1, 0);
    tol->addWidget(toleranceBox_, 1, 1);
    tol->addWidget(Buddy(tr("&at"), toleranceTone_, check), 1, 2, Qt::AlignRight);
    tol->addWidget(toleranceTone_, 1, 3);
    tol->addWidget(verdict_, 2, 0, 1, 2);
    tol->addWidget(deviation_, 2, 2, 1, 2);
    tol->setColumnStretch(1, 1);
    tol->setColumnStretch(3, 1);
    groups->addWidget(check);
    root->addLayout(groups);

    // What is shown, and the actions.
    auto* bottom = new QHBoxLayout;
    model_ = Combo("readoutModel", {tr("Auto"), tr("Series"), tr("Parallel")}, this);
    main_ = Combo("readoutMain", {tr("Auto"), tr("L"), tr("C"), tr("R")}, this);
    secondary_ =
        Combo("readoutSecondary", {tr("Auto"), tr("ESR / Rs / Rp"), tr("D"), tr("Q")}, this);
    model_->setToolTip(tr("Auto: series below 100 \u03a9, parallel above 10 k\u03a9"));
    main_->setToolTip(tr("Auto: L or C by the phase, R for a nearly real impedance"));
    bottom->addWidget(Buddy(tr("M&odel"), model_, this));
    bottom->addWidget(model_);
    bottom->addSpacing(fontMetrics().averageCharWidth());
    bottom->addWidget(Buddy(tr("&Main"), main_, this));
    bottom->addWidget(main_);
    bottom->addSpacing(fontMetrics().averageCharWidth());
    bottom->addWidget(Buddy(tr("&Secondary"), secondary_, this));
    bottom->addWidget(secondary_);
    bottom->addStretch(1);
    hold_ = Button(tr("&Hold"), "readoutHold", this);
    hold_->setCheckable(true);
    copy_ = Button(tr("&Copy"), "readoutCopy", this);
    logButton_ = Button(tr("&Log to CSV\u2026"), "readoutLog", this);
    logButton_->setCheckable(true);
    auto* close = Button(tr("Close"), "readoutClose", this);
    for (QPushButton* b : {hold_, copy_, logButton_, close}) {
        bottom->addWidget(b);
    }
    root->addLayout(bottom);
    logState_ = StatusLabel("readoutLogState", this);
    root->addWidget(logState_);

    QWidget* chain[] = {loadOhms_,      learnLoad_, forgetLoad_, nominal_,   toleranceBox_,
                        toleranceTone_, model_,     main_,       secondary_, hold_,
                        copy_,          logButton_, close};
    for (std::size_t i = 1; i < std::size(chain); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }

    connect(model_, &QComboBox::currentIndexChanged, this, &ReadoutWindow::OnChoicesChanged);
    connect(main_, &QComboBox::currentIndexChanged, this, &ReadoutWindow::OnChoicesChanged);
    connect(secondary_, &QComboBox::currentIndexChanged, this, &ReadoutWindow::OnChoicesChanged);
    connect(nominal_, &QLineEdit::editingFinished, this, &ReadoutWindow::OnNominalEdited);
    connect(toleranceBox_, &QComboBox::currentTextChanged, this, &ReadoutWindow::OnToleranceEdited);
    connect(toleranceTone_, &QComboBox::currentIndexChanged, this,
            &ReadoutWindow::OnToleranceEdited);
    connect(loadOhms_, &QLineEdit::editingFinished, this, &ReadoutWindow::OnLoadEdited);
    connect(learnLoad_, &QPushButton::clicked, this, &ReadoutWindow::LearnLoad);
    connect(forgetLoad_, &QPushButton::clicked, this, &ReadoutWindow::ForgetLoad);
    connect(hold_, &QPushButton::toggled, this, &ReadoutWindow::OnHoldToggled);
    connect(copy_, &QPushButton::clicked, this, &ReadoutWindow::CopyReading);
    connect(logButton_, &QPushButton::clicked, this, &ReadoutWindow::OnLogToggled);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void ReadoutWindow::ApplySettings() {
    const QSignalBlocker a(model_), b(main_), c(secondary_), d(toleranceBox_), e(toleranceTone_);
    model_->setCurrentIndex(static_cast<int>(current_.choices.model));
    main_->setCurrentIndex(static_cast<int>(current_.choices.main));
    secondary_->setCurrentIndex(static_cast<int>(current_.choices.secondary));
    toleranceBox_->setCurrentText(QStringLiteral("%1 %").arg(current_.tolerancePercent));
    toleranceTone_->setCurrentIndex(current_.toleranceTone);
    nominal_->setText(current_.nominal > 0.0 ? NominalText(current_.nominal, current_.nominalKind)
                                             : QString());
    loadOhms_->setText(NominalText(current_.loadOhms, Quantity::Resistance));
}

void ReadoutWindow::SaveSettings() {
    WriteReadoutSettings(settings_, current_, stored_);
    stored_ = current_;
}

void ReadoutWindow::PlaceWindow() {
    const QSize preferred = sizeHint().expandedTo(
        QSize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 46));
    resize(preferred);
    const QRect saved = current_.geometry;
    if (saved.isNull()) {
        return;
    }
    // A saved place only where a screen still shows the window's title.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(saved.topLeft() + QPoint(saved.width() / 2, 8))) {
            resize(saved.size().expandedTo(minimumSizeHint()));
            move(saved.topLeft());
            return;
        }
    }
}

void ReadoutWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    current_.geometry = QRect(pos(), size());
    SaveSettings();
}

void ReadoutWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        ApplyColours();
    }
}

void ReadoutWindow::OnRunStarted() {
    running_ = true;
    haveBlock_ = false;
    learningLoad_ = false;
    awaitingDevice_ = false;
    auto_ = {};
    historyStart_ = 0;
    historyCount_ = 0;
    haveChartQuantity_ = false;
    chart_->Restart(QString(), QString());
    chart_->ScrollTo(0.0);
    Refresh();
}

void ReadoutWindow::OnRunStopped() {
    TakeBlocks();  // the last blocks before the stop
    running_ = false;
    if (learningLoad_) {
        source_.EndLoad();
        learningLoad_ = false;
    }
    Refresh();
}

void ReadoutWindow::TakeBlocks() {
    ReadoutRecord record;
    bool any = false;
    while (source_.TakeBlock(record)) {
        Ingest(record);
        any = true;
    }
    if (any) {
        Refresh();
    }
}

void ReadoutWindow::Ingest(const ReadoutRecord& record) {
    const VectorReading& v = record.reading;
    if (haveBlock_ && v.mode != latest_.reading.mode) {
        awaitingDevice_ = false;
    }
    if (awaitingDevice_ && v.settling && !v.loadStep) {
        awaitingDevice_ = false;  // the leads changed: the device is in place
    }
    latest_ = record;
    haveBlock_ = true;
    if (v.valid) {
        for (int t = 0; t < VECTOR_TONES; ++t) {
            parts_[t] = ReadPart(v.tones[t].z, v.tones[t].uncertainty, v.tones[t].frequency,
                                 current_.choices, auto_[t]);
        }
    }
    tolerance_ = CheckBlock();

    // The load step ends as soon as its correction has settled.
    if (learningLoad_ && v.loadStep && v.load == CalibrationState::Settled) {
        source_.EndLoad();
        learningLoad_ = false;
        awaitingDevice_ = true;
    }

    if (log_.IsOpen()) {
        LoggedView view;
        view.haveParts = v.valid;
        for (int t = 0; t < VECTOR_TONES; ++t) {
            view.parts[t] = parts_[t];
        }
        view.tolerance = tolerance_;
        QString error;
        if (!log_.Write(record, view, error)) {
            logButton_->setChecked(false);
            logState_->setText(tr("Logging stopped: %1").arg(error));
        }
    }
    const bool usable = v.valid && !v.settling && !v.loadStep && IsMeasureMode(v.mode);
    UpdateChart(record, usable);
}

void ReadoutWindow::UpdateChart(const ReadoutRecord& record, bool usable) {
    if (usable) {
        HistoryEntry entry;
        entry.elapsed = record.elapsed;
        entry.quantity = {parts_[0].mainKind, parts_[0].model};
        for (int t = 0; t < VECTOR_TONES; ++t) {
            entry.z[t] = record.reading.tones[t].z;
            entry.uncertainty[t] = record.reading.tones[t].uncertainty;
            entry.frequency[t] = record.reading.tones[t].frequency;
        }
        if (historyCount_ == kHistoryCapacity) {
            historyStart_ = (historyStart_ + 1) % kHistoryCapacity;
            --historyCount_;
        }
        history_[(historyStart_ + historyCount_) % kHistoryCapacity] = entry;
        ++historyCount_;
        // Entries older than the chart's minute are not needed any more.
        while (historyCount_ > 0 &&
               history_[historyStart_].elapsed < record.elapsed - StripChart::kSpanSeconds) {
            historyStart_ = (historyStart_ + 1) % kHistoryCapacity;
            --historyCount_;
        }
        const bool changed = !haveChartQuantity_ || !(entry.quantity == chartQuantity_);
        chartQuantity_ = entry.quantity;
        haveChartQuantity_ = true;
        if (held_) {
            return;  // redrawn on release
        }
        if (changed) {
            RedrawChart();
            return;
        }
        AddChartPoints(entry);
    }
    if (!held_) {
        chart_->ScrollTo(record.elapsed);
    }
}

void ReadoutWindow::AddChartPoints(const HistoryEntry& entry) {
    const PartChoices fixed{
        chartQuantity_.model == PartModel::Series ? ModelChoice::Series : ModelChoice::Parallel,
        FixedMain(chartQuantity_.kind), SecondaryChoice::Auto};
    for (int t = 0; t < VECTOR_TONES; ++t) {
        AutoChoiceState unused;
        const PartReading p =
            ReadPart(entry.z[t], entry.uncertainty[t], entry.frequency[t], fixed, unused);
        chart_->Add(t, entry.elapsed, p.main.value, p.main.uncertainty);
    }
}

void ReadoutWindow::RedrawChart() {
    if (!haveChartQuantity_) {
        chart_->Restart(QString(), QString());
        return;
    }
    chart_->Restart(QString::fromStdString(QuantitySymbol(chartQuantity_.kind, chartQuantity_.model,
                                                          chartQuantity_.kind)),
                    QString::fromStdString(QuantityUnit(chartQuantity_.kind)));
    for (int i = 0; i < historyCount_; ++i) {
        const HistoryEntry& entry = history_[(historyStart_ + i) % kHistoryCapacity];
        if (entry.quantity == chartQuantity_) {
            AddChartPoints(entry);
        }
    }
    chart_->ScrollTo(latest_.elapsed);
}

ToleranceResult ReadoutWindow::CheckBlock() const {
    const VectorReading& v = latest_.reading;
    if (!haveBlock_ || !v.valid || v.settling || v.loadStep || !IsMeasureMode(v.mode) ||
        !nominalValid_) {
        return {};
    }
    const PartReading& p = parts_[current_.toleranceTone];
    return CheckTolerance(p.main.value, p.mainKind, current_.nominal, current_.nominalKind,
                          current_.tolerancePercent);
}

StepFacts ReadoutWindow::Facts() const {
    StepFacts f;
    f.running = running_;
    f.learningLoad = learningLoad_;
    f.awaitingDevice = awaitingDevice_;
    if (haveBlock_) {
        const VectorReading& v = latest_.reading;
        f.mode = v.mode;
        f.open = v.open;
        f.shortCircuit = v.shortCircuit;
        f.load = v.load;
    }
    return f;
}

void ReadoutWindow::Refresh() {
    if (!held_) {
        ShowReadings();
        ShowVerdict();
    }
    ShowStatus();
}

void ReadoutWindow::ShowReadings() {
    const VectorReading& v = latest_.reading;
    QString remark;
    if (haveBlock_ && v.loadStep) {
        remark = tr("learning load");
    } else if (haveBlock_ && (v.mode == MODE_CAL_OPEN || v.mode == MODE_CAL_SHORT)) {
        remark = v.mode == MODE_CAL_OPEN ? tr("open leads") : tr("shorted leads");
    }
    for (int t = 0; t < VECTOR_TONES; ++t) {
        const double f = haveBlock_ ? v.tones[t].frequency : 0.0;
        if (!haveBlock_) {
            tones_[t]->ShowNothing(QString(), 0.0);
        } else if (!v.valid) {
            tones_[t]->ShowNothing(tr("no signal"), f);
        } else if (v.settling) {
            tones_[t]->ShowNothing(tr("settling"), f);
        } else {
            tones_[t]->ShowReading(parts_[t], f);
        }
        tones_[t]->SetRemark(remark);
    }
    if (haveBlock_ && v.valid) {
        const QString first = QStringLiteral("%1 Hz").arg(v.tones[0].frequency, 0, 'g', 6);
        const QString second = QStringLiteral("%1 Hz").arg(v.tones[1].frequency, 0, 'g', 6);
        chart_->SetToneNames(first, second);
        if (toleranceTone_->itemText(0) != first) {
            toleranceTone_->setItemText(0, first);
            toleranceTone_->setItemText(1, second);
        }
    }
}

void ReadoutWindow::ShowVerdict() {
    QString verdict, deviation;
    switch (tolerance_.verdict) {
        case Verdict::Pass:
            verdict = tr("PASS");
            break;
        case Verdict::Fail:
            verdict = tr("FAIL");
            break;
        case Verdict::None:
            break;
    }
    if (tolerance_.verdict != Verdict::None) {
        if (std::isnan(tolerance_.deviationPercent)) {
            deviation =
                tr("reads as %1").arg(QuantityName(parts_[current_.toleranceTone].mainKind));
        } else {
            deviation = QStringLiteral("%1%2 %")
                            .arg(tolerance_.deviationPercent >= 0.0 ? QStringLiteral("+")
                                                                    : QStringLiteral("\u2212"))
                            .arg(std::fabs(tolerance_.deviationPercent), 0, 'f', 2);
        }
    } else if (current_.nominal > 0.0 && nominalValid_) {
        verdict = QStringLiteral("\u2014");
    }
    verdict_->setText(verdict);
    verdict_->setProperty("verdict", static_cast<int>(tolerance_.verdict));
    deviation_->setText(deviation);
    ApplyColours();
}

void ReadoutWindow::ShowStatus() {
    const VectorReading& v = latest_.reading;
    QString run = running_ ? tr("Running") : tr("Stopped");
    if (haveBlock_) {
        run += QStringLiteral(" \u00b7 %1 \u00b7 block %2")
                   .arg(ModeName(v.mode))
                   .arg(latest_.block + 1);
    }
    if (held_) {
        run += QStringLiteral(" \u00b7 ") + tr("HELD");
    }
    runState_->setText(run);
    hint_->setText(QString::fromUtf8(StepHint(JudgeStep(Facts()))));

    const StepFacts f = Facts();
    const CalibrationState load = learningLoad_ && f.load == CalibrationState::NotLearnt
                                      ? CalibrationState::Settling
                                      : f.load;
    const std::pair<QLabel*, CalibrationState> states[] = {
        {openState_, f.open}, {shortState_, f.shortCircuit}, {loadState_, load}};
    for (const auto& [label, state] : states) {
        label->setText(StateText(state));
        SetTextColour(label, state == CalibrationState::Settled    ? Shade::Good
                             : state == CalibrationState::Settling ? Shade::Caution
                                                                   : Shade::Normal);
    }

    QStringList warnings = ShowLevels();
    const std::int64_t lost = source_.MissedBlocks();
    if (lost > 0) {
        warnings << tr("%1 came faster than this window could take them.")
                        .arg(Counted(lost, "block", "blocks"));
    }
    warnings_->setText(warnings.join(QLatin1Char('\n')));

    const bool measuring = running_ && haveBlock_ && IsMeasureMode(v.mode);
    learnLoad_->setEnabled(measuring && !learningLoad_ && loadValid_);
    forgetLoad_->setEnabled(
        running_ && (learningLoad_ || (haveBlock_ && v.load != CalibrationState::NotLearnt)));
    copy_->setEnabled(haveBlock_);
    if (log_.IsOpen()) {
        logState_->setText(tr("Logging to %1: %2")
                               .arg(QDir::toNativeSeparators(log_.Path()),
                                    Counted(log_.Lines(), "line", "lines")));
    }
}

QStringList ReadoutWindow::ShowLevels() {
    QStringList warnings;
    if (!haveBlock_) {
        for (QLabel* l : {driveLevel_, senseLevel_}) {
            l->setText(QStringLiteral("\u2014"));
        }
        driveState_->clear();
        senseState_->clear();
        return warnings;
    }
    const VectorReading& v = latest_.reading;
    const LevelJudgement judged = JudgeLevels(v);
    struct Channel {
        const ChannelLevel& level;
        LevelState state;
        bool drive;
        QLabel* text;
        QLabel* badge;
    };
    const Channel channels[] = {{v.drive, judged.drive, true, driveLevel_, driveState_},
                                {v.sense, judged.sense, false, senseLevel_, senseState_}};
    for (const Channel& c : channels) {
        QStringList tones;
        for (const ToneImpedance& tone : v.tones) {
            tones << Dbfs(c.drive ? tone.driveAmplitude : tone.senseAmplitude);
        }
        c.text->setText(tr("peak %1 \u00b7 tones %2 dBFS")
                            .arg(Dbfs(c.level.peak) + QStringLiteral(" dBFS"),
                                 tones.join(QStringLiteral(" / "))));
        const QString name = c.drive ? tr("Drive") : tr("Sense");
        switch (c.state) {
            case LevelState::Clipped:
                c.badge->setText(tr("CLIPS"));
                warnings
                    << tr("%1 input clips: lower the line output or the input level.").arg(name);
                break;
            case LevelState::NearFull:
                c.badge->setText(tr("near full"));
                warnings << tr("%1 input within 1 dB of full scale: lower the level a little.")
                                .arg(name);
                break;
            case LevelState::TooLow:
                c.badge->setText(tr("too low"));
                warnings << (c.drive ? tr("Drive input too low to measure: check the line output "
                                          "and its cable.")
                                     : tr("Sense input too low to measure: the device's impedance "
                                          "is too high for R serial."));
                break;
            case LevelState::Ok:
                c.badge->setText(tr("ok"));
                break;
        }
        SetTextColour(c.badge, c.state == LevelState::Ok ? Shade::Good : Shade::Warning);
    }
    if (latest_.droppedBlocks > 0) {
        warnings << tr("The sound card dropped %1 since Start.")
                        .arg(Counted(latest_.droppedBlocks, "block", "blocks"));
    }
    return warnings;
}

void ReadoutWindow::SetTextColour(QLabel* label, Shade shade) {
    if (label->property("shade").toInt() == static_cast<int>(shade)) {
        return;  // a palette change costs a relayout
    }
    label->setProperty("shade", static_cast<int>(shade));
    QPalette p = palette();
    if (shade != Shade::Normal) {
        p.setColor(QPalette::WindowText, ShadeColour(shade));
    }
    label->setPalette(p);
}

QColor ReadoutWindow::ShadeColour(Shade shade) const {
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    switch (shade) {
        case Shade::Good:
            return dark ? QColor(0x7e, 0xe7, 0x87) : QColor(0x1b, 0x7f, 0x3b);
        case Shade::Caution:
            return dark ? QColor(0xf0, 0xc6, 0x74) : QColor(0x9a, 0x67, 0x00);
        case Shade::Warning:
            return dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20);
        case Shade::Normal:
            break;
    }
    return palette().color(QPalette::WindowText);
}

void ReadoutWindow::ApplyColours() {
    const QPalette base = palette();
    const QColor warning = ShadeColour(Shade::Warning);
    QPalette warn = base;
    warn.setColor(QPalette::WindowText, warning);
    warnings_->setPalette(warn);

    QPalette v = base;
    const auto verdict = static_cast<Verdict>(verdict_->property("verdict").toInt());
    if (verdict == Verdict::Pass || verdict == Verdict::Fail) {
        v.setColor(QPalette::Window,
                   verdict == Verdict::Pass ? QColor(0x1b, 0x7f, 0x3b) : QColor(0xc6, 0x28, 0x28));
        v.setColor(QPalette::WindowText, Qt::white);
    }
    verdict_->setPalette(v);

    QPalette invalid = base;
    invalid.setColor(QPalette::Text, warning);
    nominal_->setPalette(nominalValid_ ? base : invalid);
    loadOhms_->setPalette(loadValid_ ? base : invalid);
}

void ReadoutWindow::OnChoicesChanged() {
    current_.choices.model = static_cast<ModelChoice>(model_->currentIndex());
    current_.choices.main = static_cast<MainChoice>(main_->currentIndex());
    current_.choices.secondary = static_cast<SecondaryChoice>(secondary_->currentIndex());
    SaveSettings();
    auto_ = {};
    if (haveBlock_ && latest_.reading.valid) {
        const VectorReading& v = latest_.reading;
        for (int t = 0; t < VECTOR_TONES; ++t) {
            parts_[t] = ReadPart(v.tones[t].z, v.tones[t].uncertainty, v.tones[t].frequency,
                                 current_.choices, auto_[t]);
        }
    }
    tolerance_ = CheckBlock();
    Refresh();
}

void ReadoutWindow::OnNominalEdited() {
    const QString text = nominal_->text().trimmed();
    TypedQuantity typed;
    if (text.isEmpty()) {
        nominalValid_ = true;
        current_.nominal = 0.0;
    } else if (ParseQuantity(text.toStdString(), typed) && typed.value > 0.0) {
        Quantity kind = parts_[current_.toleranceTone].mainKind;
        if (!UnitQuantity(typed.unit, kind) && !haveBlock_) {
            kind = current_.nominalKind;
        }
        if (kind == Quantity::Reactance || kind == Quantity::Dissipation ||
            kind == Quantity::Quality) {
            kind = Quantity::Resistance;
        }
        nominalValid_ = true;
        current_.nominal = typed.value;
        current_.nominalKind = kind;
        nominal_->setText(NominalText(typed.value, kind));
    } else {
        nominalValid_ = false;
    }
    if (nominalValid_) {
        SaveSettings();
    }
    tolerance_ = CheckBlock();
    ShowVerdict();
}

void ReadoutWindow::OnToleranceEdited() {
    QString text = toleranceBox_->currentText();
    text.remove(QLatin1Char('%')).remove(QChar(0x00b1)).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double percent = text.trimmed().toDouble(&ok);
    if (ok && percent > 0.0 && percent <= kLargestTolerance) {
        current_.tolerancePercent = percent;
    }
    current_.toleranceTone = std::clamp(toleranceTone_->currentIndex(), 0, VECTOR_TONES - 1);
    SaveSettings();
    tolerance_ = CheckBlock();
    ShowVerdict();
}

void ReadoutWindow::OnLoadEdited() {
    TypedQuantity typed;
    loadValid_ = ParseQuantity(loadOhms_->text().toStdString(), typed) && typed.value > 0.0 &&
                 typed.value <= kLargestLoadOhms &&
                 (typed.unit == TypedUnit::None || typed.unit == TypedUnit::Ohm);
    if (loadValid_) {
        current_.loadOhms = typed.value;
        loadOhms_->setText(NominalText(typed.value, Quantity::Resistance));
        SaveSettings();
    }
    ApplyColours();
    ShowStatus();
}

void ReadoutWindow::LearnLoad() {
    OnLoadEdited();
    if (!loadValid_ || !running_) {
        return;
    }
    learningLoad_ = true;
    awaitingDevice_ = false;
    source_.BeginLoad(current_.loadOhms);
    ShowStatus();
}

void ReadoutWindow::ForgetLoad() {
    if (learningLoad_) {
        source_.EndLoad();
        learningLoad_ = false;
    }
    awaitingDevice_ = false;
    source_.ForgetLoad();
    ShowStatus();
}

void ReadoutWindow::OnHoldToggled(bool held) {
    held_ = held;
    if (!held_) {
        RedrawChart();
    }
    Refresh();
}

void ReadoutWindow::OnLogToggled(bool on) {
    if (!on) {
        StopLog();
        return;
    }
    const QString path = chooseLogPath_ ? chooseLogPath_() : QString();
    if (path.isEmpty() || !StartLog(path)) {
        logButton_->setChecked(false);
    }
}

bool ReadoutWindow::StartLog(const QString& path) {
    QString error;
    if (!log_.Open(path, error)) {
        QMessageBox::warning(this, tr("Log to CSV"),
                             tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), error));
        logButton_->setChecked(false);
        return false;
    }
    logButton_->setChecked(true);
    ShowStatus();
    return true;
}

void ReadoutWindow::StopLog() {
    if (log_.IsOpen()) {
        logState_->setText(tr("Logged %1 to %2")
                               .arg(Counted(log_.Lines(), "line", "lines"),
                                    QDir::toNativeSeparators(log_.Path())));
    }
    log_.Close();
    logButton_->setChecked(false);
}

void ReadoutWindow::SetLogPathChooser(std::function<QString()> chooser) {
    chooseLogPath_ = std::move(chooser);
}

QString ReadoutWindow::ReadingText() const {
    QStringList lines;
    for (const TonePanel* panel : tones_) {
        lines << panel->Text();
    }
    if (!verdict_->text().isEmpty() && tolerance_.verdict != Verdict::None) {
        lines << tr("Tolerance: %1 %2 (nominal %3 \u00b1 %4 %)")
                     .arg(verdict_->text(), deviation_->text(), nominal_->text())
                     .arg(current_.tolerancePercent);
    }
    return lines.join(QLatin1Char('\n'));
}

void ReadoutWindow::CopyReading() {
    QGuiApplication::clipboard()->setText(ReadingText());
}
