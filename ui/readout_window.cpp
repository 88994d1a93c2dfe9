/*
 * Follows a measurement run through ReadoutSource and shows each block as a bench meter would:
 * per-tone parts with uncertainty budgets, a tolerance verdict, calibration and level state, a
 * strip chart and an optional CSV log. Data flows from the blocksWaiting signal into TakeBlocks,
 * which drains the queue through Ingest one record at a time and then calls Refresh once. Ingest
 * updates latest_, parts_, budgets_, tolerance_, the load step and the guided-step progress, then
 * logs and charts the block. Refresh splits into ShowReadings, which is frozen while Hold is on,
 * and ShowStatus, which stays live. Settings live in current_; SaveSettings writes them out and
 * then makes stored_ match.
 */
#include "ui/readout_window.h"
#include "plot/unit_name.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include "engine/level_check.h"
#include "engine/measure_mode.h"
#include "engine/measure_mode_key.h"
#include "engine/measured_text.h"
#include "engine/reading_checks.h"
#include "run/stage_sequence.h"
#include "ui/calibration_hint.h"
#include "ui/calibration_panel.h"
#include "ui/level_panel.h"
#include "ui/readout_source.h"
#include "ui/readout_widgets.h"
#include "ui/strip_chart.h"
#include "ui/tolerance_panel.h"
#include "ui/tone_panel.h"
#include "ui/window_placement.h"
#include "writers/format_list.h"

namespace {

// The hint label's font is the window font scaled by this factor, so a 9 pt window font gives a
// 9.9 pt hint.
constexpr double kHintScale = 1.1;
// The measuring mode of the guided load and measure steps.
constexpr MeasureMode kGuidedMethod = MODE_MEASURE_2;

// Only the two measuring modes count; the open and short calibration modes, and any other value,
// give false.
bool IsMeasureMode(std::int32_t mode) {
    return mode == MODE_MEASURE_1 || mode == MODE_MEASURE_2;
}

// Only the open, short and measuring modes get a caption; any other mode value gives an empty name
// in the status line.
QString ModeName(std::int32_t mode) {
    const bool known = mode == MODE_CAL_OPEN || mode == MODE_CAL_SHORT || IsMeasureMode(mode);
    return known ? QString::fromUtf8(MeasureModeCaption(mode)) : QString();
}

// Uses up to six significant digits in 'g' format, so 1000.0 prints as "1000" and 12345.67 as
// "12345.7", followed by the unit name.
QString ToneName(double frequency) {
    return QStringLiteral("%1 %2").arg(frequency, 0, 'g', 6).arg(UnitName(Unit::Hertz));
}

}  // namespace

// Settings are read before the controls are built, so ApplySettings can load them into the combos
// and panels. running_ is taken from the source, so a run already going shows as running. Refresh
// fills the texts before PlaceWindow sizes the window from its size hint.
ReadoutWindow::ReadoutWindow(ReadoutSource& source, CRegistrySettings& settings, QWidget* parent)
    : QDialog(parent), source_(source), settings_(settings) {
    setObjectName(QStringLiteral("PrecisionReadout"));
    setWindowTitle(tr("Precision readout"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setSizeGripEnabled(true);
    // stored_ and current_ start out equal; each SaveSettings passes both to the writer and then
    // makes them equal again.
    stored_ = ReadReadoutSettings(settings_);
    current_ = stored_;
    BuildControls();
    ApplySettings();

    connect(&source_, &ReadoutSource::blocksWaiting, this, &ReadoutWindow::TakeBlocks);
    connect(&source_, &ReadoutSource::runStarted, this, &ReadoutWindow::OnRunStarted);
    connect(&source_, &ReadoutSource::runStopped, this, &ReadoutWindow::OnRunStopped);
    running_ = source_.Running();
    // The default chooser is a save dialog filtered to the readout-log format; SetLogPathChooser
    // can replace it.
    chooseLogPath_ = [this] {
        return QFileDialog::getSaveFileName(
            this, tr("Log to CSV"), QString(),
            QString::fromStdString(FileDialogFilter(DataKind::ReadoutLog)));
    };
    Refresh();
    PlaceWindow();
    // Not a text field: a blinking caret would wake the idle window twice a second.
    hold_->setFocus();
}

// Geometry is saved here only while visible, because hideEvent has already saved it if the window
// was hidden. A load step still learning is ended so the source does not stay in it after the
// window is gone.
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

// Builds the layout top to bottom: run state, run row, kept-calibration note, the tone panels,
// hint, chart, the calibration/levels/tolerance row, bottom row and log state.
void ReadoutWindow::BuildControls() {
    auto* root = new QVBoxLayout(this);
    runState_ = NamedLabel("readoutRunState", this);
    root->addWidget(runState_);
    root->addLayout(BuildRunRow());
    keptState_ = NamedLabel("readoutKept", this);
    keptState_->setWordWrap(true);
    // ShowStatus shows this label only while the kept calibration has text to show.
    keptState_->hide();
    root->addWidget(keptState_);

    auto* panels = new QHBoxLayout;
    for (int t = 0; t < VECTOR_TONES; ++t) {
        // Panels are named one-based: "tone1", "tone2", and so on.
        tones_[t] = new TonePanel(QStringLiteral("tone%1").arg(t + 1), this);
        panels->addWidget(tones_[t], 1);
    }
    root->addLayout(panels);

    hint_ = NamedLabel("readoutHint", this);
    hint_->setWordWrap(true);
    QFont hintFont = font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * kHintScale);
    hint_->setFont(hintFont);
    root->addWidget(hint_);

    chart_ = new StripChart(this);
    chart_->setObjectName(QStringLiteral("readoutChart"));
    // The chart is at least 16 text lines tall, and it takes the spare height through stretch 1.
    chart_->setMinimumHeight(fontMetrics().height() * 16);
    root->addWidget(chart_, 1);

    auto* groups = new QHBoxLayout;
    calibration_ = new CalibrationPanel(this);
    levels_ = new LevelPanel(this);
    checkPanel_ = new TolerancePanel(this);
    groups->addWidget(calibration_);
    groups->addWidget(levels_, 1);
    groups->addWidget(checkPanel_);
    root->addLayout(groups);
    root->addLayout(BuildBottomRow());
    logState_ = NamedLabel("readoutLogState", this);
    root->addWidget(logState_);

    // Panels first, in reading order, then the bottom row.
    setTabOrder(calibration_, checkPanel_);
    // model_ exists only once BuildBottomRow has run above, so this tab order must come after it.
    setTabOrder(checkPanel_, model_);

    connect(calibration_, &CalibrationPanel::learnLoadClicked, this, &ReadoutWindow::LearnLoad);
    connect(calibration_, &CalibrationPanel::forgetLoadClicked, this, &ReadoutWindow::ForgetLoad);
    // Each change to the load value is saved at once.
    connect(calibration_, &CalibrationPanel::loadOhmsChanged, this, [this](double ohms) {
        current_.loadOhms = ohms;
        SaveSettings();
    });
    connect(checkPanel_, &TolerancePanel::settingChanged, this, &ReadoutWindow::OnToleranceChanged);
    connect(calibration_, &CalibrationPanel::tolerancesChanged, this,
            [this](double seriesPercent, double loadPercent) {
                current_.seriesTolerancePercent = seriesPercent;
                current_.loadTolerancePercent = loadPercent;
                SaveSettings();
                if (haveBlock_ && latest_.reading.valid) {
                    ReadParts();
                }
                tolerance_ = CheckBlock();
                Refresh();
            });
}

// Step button i stands for GuideStep value i + 1; ShowStep relies on this when it makes the
// current step bold.
QLayout* ReadoutWindow::BuildRunRow() {
    auto* row = new QHBoxLayout;
    start_ = PlainButton(tr("Start"), "readoutStart", this);
    stop_ = PlainButton(tr("Sto&p"), "readoutStop", this);
    row->addWidget(start_);
    row->addWidget(stop_);
    row->addSpacing(fontMetrics().averageCharWidth() * 2);
    const char* names[] = {"readoutStepOpen", "readoutStepShort", "readoutStepLoad",
                           "readoutStepMeasure"};
    const QString captions[] = {tr("&1 Open leads"), tr("&2 Shorted leads"),
                                tr("&3 Known resistor"), tr("&4 Measure")};
    const GuideStep steps[] = {GuideStep::Open, GuideStep::Short, GuideStep::Load,
                               GuideStep::Measure};
    // Each lambda captures its own step by value, so every button begins its own step.
    for (int i = 0; i < 4; ++i) {
        steps_[i] = PlainButton(captions[i], names[i], this);
        row->addWidget(steps_[i]);
        connect(steps_[i], &QPushButton::clicked, this,
                [this, step = steps[i]] { BeginStep(step); });
    }
    // Index 2 is the load step.
    steps_[2]->setToolTip(tr("Optional: the known resistor in place of the device"));
    stepProgress_ = NamedLabel("readoutStepProgress", this);
    row->addWidget(stepProgress_, 1);
    // Start begins the sequence at its first step: a Start forgets every calibration.
    connect(start_, &QPushButton::clicked, this, [this] {
        // The open step is set up and its mode requested before the start is asked for.
        BeginStep(GuideStep::Open);
        startingHere_ = true;  // until the run says it started
        source_.RequestStart();
    });
    connect(stop_, &QPushButton::clicked, this, [this] { source_.RequestStop(); });
    return row;
}

// Measure, and any other value through the default branch, maps to the device stage.
MeterStage ReadoutWindow::StageOf(GuideStep step) {
    switch (step) {
        case GuideStep::Open:
            return MeterStage::Open;
        case GuideStep::Short:
            return MeterStage::Short;
        case GuideStep::Load:
            return MeterStage::Load;
        default:
            return MeterStage::Device;
    }
}

// Resets the step's block count and start time, asks the source for the stage's mode with the
// guided method, and for the load stage starts learning. LearnLoad does nothing when it is not
// running or no load value can be taken, so the step then stays on Load without learning.
void ReadoutWindow::BeginStep(GuideStep step) {
    step_ = step;
    stepBlocks_ = 0;
    // Seconds are counted from the latest block's time. For example, a step begun at 12.5 s shows
    // 2.5 s once a block at 15.0 s arrives.
    stepStart_ = haveBlock_ ? latest_.elapsed : 0.0;
    stepDone_ = false;
    if (step != GuideStep::None) {
        const MeterStage stage = StageOf(step);
        // Moving on to the device ends a load step still learning.
        if (stage == MeterStage::Device && learningLoad_) {
            source_.EndLoad();
            learningLoad_ = false;
        }
        source_.RequestMode(MeterStageMode(stage, kGuidedMethod));
        if (stage == MeterStage::Load) {
            LearnLoad();
        }
    }
    ShowStatus();
}

// The step needs at least one block counted since it began, so a block from before the step can
// never mark it done. The load step checks no mode; it only needs the load settled and learning
// over.
bool ReadoutWindow::StepDone() const {
    const VectorReading& v = latest_.reading;
    if (!haveBlock_ || stepBlocks_ == 0) {
        return false;
    }
    switch (step_) {
        // A steady reading: a kept step has then been checked against the leads.
        case GuideStep::Open:
            return v.mode == MODE_CAL_OPEN && v.open == CalibrationState::Settled && v.valid &&
                   !v.settling;
        case GuideStep::Short:
            return v.mode == MODE_CAL_SHORT && v.shortCircuit == CalibrationState::Settled &&
                   v.valid && !v.settling;
        case GuideStep::Load:
            return v.load == CalibrationState::Settled && !learningLoad_;
        case GuideStep::Measure:
            return Usable(v);
        case GuideStep::None:
            break;
    }
    return false;
}

// names is indexed by the GuideStep value, and slot 0 belongs to None, which returns early. Step
// buttons are enabled only while running. For the suffix, a load refusal wins over done, done over
// settling, and settling over stopped.
void ReadoutWindow::ShowStep() {
    static const char* const names[] = {"", "Open leads", "Shorted leads", "Known resistor",
                                        "Measure"};
    start_->setEnabled(!running_);
    stop_->setEnabled(running_);
    for (int i = 0; i < 4; ++i) {
        steps_[i]->setEnabled(running_);
        QFont f = steps_[i]->font();
        // Bold marks the button whose index plus one equals the step's value.
        f.setBold(static_cast<int>(step_) == i + 1);
        steps_[i]->setFont(f);
    }
    if (step_ == GuideStep::None) {
        stepProgress_->setText(running_ ? tr("Choose a step, or work from the meter's window.")
                                        : tr("Press Start, then the steps in turn."));
        return;
    }
    // Seconds are clamped to zero if the latest block is older than the step's start; they are
    // printed with one decimal.
    const double seconds = haveBlock_ ? latest_.elapsed - stepStart_ : 0.0;
    QString text =
        tr("%1: %2, %3 s")
            .arg(tr(names[static_cast<int>(step_)]), CountedText(stepBlocks_, "block", "blocks"))
            .arg(std::max(0.0, seconds), 0, 'f', 1);
    if (!loadRefusal_.isEmpty() && step_ == GuideStep::Load) {
        text += tr(" \u2014 refused");
    } else if (stepDone_) {
        text += tr(" \u2014 done \u2713");
    } else if (running_) {
        text += tr(" \u2014 settling\u2026");
    } else {
        text += tr(" \u2014 stopped");
    }
    stepProgress_->setText(text);
    SetShade(stepProgress_, stepDone_ ? Shade::Good : Shade::Normal);
}

// The combo items are in the order of their enums, because ApplySettings and OnChoicesChanged cast
// indices to and from those values directly.
QLayout* ReadoutWindow::BuildBottomRow() {
    auto* row = new QHBoxLayout;
    model_ = NamedCombo("readoutModel", {tr("Auto"), tr("Series"), tr("Parallel")}, this);
    main_ = NamedCombo("readoutMain", {tr("Auto"), tr("L"), tr("C"), tr("R")}, this);
    secondary_ =
        NamedCombo("readoutSecondary", {tr("Auto"), tr("ESR / Rs / Rp"), tr("D"), tr("Q")}, this);
    model_->setToolTip(tr("Auto: series below 100 \u03a9, parallel above 10 k\u03a9"));
    main_->setToolTip(tr("Auto: L or C by the phase, R for a nearly real impedance"));
    const std::pair<QString, QComboBox*> choices[] = {
        {tr("M&odel"), model_}, {tr("&Main"), main_}, {tr("&Secondary"), secondary_}};
    for (const auto& [name, combo] : choices) {
        // The extra spacing goes only between combos, not before the first one.
        if (combo != model_) {
            row->addSpacing(fontMetrics().averageCharWidth());
        }
        row->addWidget(BuddyLabel(name, combo, this));
        row->addWidget(combo);
        connect(combo, &QComboBox::currentIndexChanged, this, &ReadoutWindow::OnChoicesChanged);
    }
    row->addStretch(1);
    budgetButton_ = PlainButton(tr("&Budget"), "readoutBudget", this);
    budgetButton_->setCheckable(true);
    budgetButton_->setToolTip(tr("Show what each tone's stated uncertainty is made of"));
    hold_ = PlainButton(tr("&Hold"), "readoutHold", this);
    hold_->setCheckable(true);
    copy_ = PlainButton(tr("&Copy"), "readoutCopy", this);
    logButton_ = PlainButton(tr("&Log to CSV\u2026"), "readoutLog", this);
    logButton_->setCheckable(true);
    auto* close = PlainButton(tr("Close"), "readoutClose", this);
    for (QPushButton* b : {budgetButton_, hold_, copy_, logButton_, close}) {
        row->addWidget(b);
    }
    connect(hold_, &QPushButton::toggled, this, &ReadoutWindow::OnHoldToggled);
    // Toggling Budget only re-shows the budget lines; the readings themselves are not recomputed.
    connect(budgetButton_, &QPushButton::toggled, this, [this] { ShowBudgets(); });
    connect(copy_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(ReadingText()); });
    connect(logButton_, &QPushButton::clicked, this, &ReadoutWindow::OnLogToggled);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    return row;
}

// The signal blockers stop the restored indices from firing OnChoicesChanged, which would save
// settings and re-read parts while the window is still being built.
void ReadoutWindow::ApplySettings() {
    const QSignalBlocker a(model_), b(main_), c(secondary_);
    model_->setCurrentIndex(static_cast<int>(current_.choices.model));
    main_->setCurrentIndex(static_cast<int>(current_.choices.main));
    secondary_->setCurrentIndex(static_cast<int>(current_.choices.secondary));
    checkPanel_->SetSetting({current_.nominal, current_.nominalKind, current_.tolerancePercent,
                             current_.toleranceTone});
    calibration_->SetLoadOhms(current_.loadOhms);
    calibration_->SetTolerances(current_.seriesTolerancePercent, current_.loadTolerancePercent);
}

// The writer gets both the current settings and the last ones written; afterwards the two are
// equal.
void ReadoutWindow::SaveSettings() {
    WriteReadoutSettings(settings_, current_, stored_);
    stored_ = current_;
}

// The window is at least 110 average characters wide and 46 lines tall. A saved place is used only
// if it does not overlap the visible owner and the point 8 px below its top edge's midpoint lies
// on some screen. For example, a window saved at (100, 50) with size 800×600 tests the point (500,
// 58). Otherwise the window goes beside a visible owner, keeping the saved size. With no visible
// owner, Qt's default place is kept.
void ReadoutWindow::PlaceWindow() {
    resize(sizeHint().expandedTo(
        QSize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 46)));
    const QRect saved = current_.geometry;
    const QWidget* owner = parentWidget();
    const QRect ownerFrame =
        owner != nullptr && owner->isVisible() ? owner->frameGeometry() : QRect();
    // A saved place only where a screen still shows the window's title, and not over the
    // main dialog.
    if (!saved.isNull() && !saved.intersects(ownerFrame)) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().contains(saved.topLeft() +
                                                     QPoint(saved.width() / 2, 8))) {
                // A saved size smaller than the contents need is grown to the minimum size hint.
                resize(saved.size().expandedTo(minimumSizeHint()));
                move(saved.topLeft());
                return;
            }
        }
    }
    if (!ownerFrame.isNull()) {
        const QScreen* screen = owner->screen();
        if (!saved.isNull()) {
            resize(saved.size().expandedTo(minimumSizeHint()));
        }
        move(PlaceBeside(ownerFrame, size(), screen->availableGeometry()));
    }
}

// Runs on every hide, including Close, so the place and size are kept whichever way the window
// goes away.
void ReadoutWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    current_.geometry = QRect(pos(), size());
    SaveSettings();
}

// Clears all per-run state. When the source has a calibration path, the kept calibration is
// offered with the run's context, which carries the window's own load value and load tolerance.
void ReadoutWindow::OnRunStarted() {
    running_ = true;
    haveBlock_ = false;
    learningLoad_ = false;
    awaitingDevice_ = false;
    loadRefusal_.clear();
    // A run started from the main dialog clears the guided step; a run started by this window's
    // Start keeps its Open step.
    if (!startingHere_) {
        step_ = GuideStep::None;
    }
    startingHere_ = false;
    // The run begins from the calibration kept in its context, or from nothing.
    const std::string keptPath = source_.CalibrationPath();
    if (!keptPath.empty()) {
        CalibrationContext context = source_.StartContext();
        context.loadOhms = current_.loadOhms;
        context.loadTolerancePercent = current_.loadTolerancePercent;
        source_.KeepCalibration(kept_.Offer(keptPath, context, QDateTime::currentSecsSinceEpoch()));
    }
    stepBlocks_ = 0;
    stepStart_ = 0.0;
    stepDone_ = false;
    // The missed count is taken as a baseline, so misses from before this run are not shown.
    missedSeen_ = source_.MissedBlocks();
    // A negative limit keeps the missed-blocks message hidden until a new miss is seen.
    missedUntil_ = -1.0;
    auto_ = {};
    history_.Clear();
    haveChartQuantity_ = false;
    chart_->Restart(QString(), QString());
    chart_->ScrollTo(0.0);
    Refresh();
}

void ReadoutWindow::OnRunStopped() {
    // The queue is drained while running_ is still true, so the final blocks are judged as part of
    // the run.
    TakeBlocks();  // the last blocks before the stop
    running_ = false;
    if (learningLoad_) {
        source_.EndLoad();
        learningLoad_ = false;
    }
    Refresh();
}

// Blocks are drained one by one, with a single Refresh at the end; an empty queue refreshes
// nothing.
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

// A block is usable for parts, chart and verdict only if it is valid, settled, unclipped, outside
// the load step and in a measuring mode.
bool ReadoutWindow::Usable(const VectorReading& v) const {
    return v.valid && !v.settling && !InputsClipped(v) && !v.loadStep && IsMeasureMode(v.mode);
}

// The mode comparison must come before latest_ is replaced, since it compares against the previous
// block. Parts are re-read only for valid blocks, so an invalid block leaves the previous parts in
// place. The step count rises before StepDone is asked, so a step's first block can finish it.
void ReadoutWindow::Ingest(const ReadoutRecord& record) {
    const VectorReading& v = record.reading;
    if (haveBlock_ && v.mode != latest_.reading.mode) {
        awaitingDevice_ = false;
    }
    // Settling outside the load step means the leads changed, which ends the wait for the device.
    if (awaitingDevice_ && v.settling && !v.loadStep) {
        awaitingDevice_ = false;  // the leads changed: the device is in place
    }
    latest_ = record;
    haveBlock_ = true;
    if (v.valid) {
        ReadParts();
    }
    // The count stops once the step is done, so the shown count freezes at that point.
    if (step_ != GuideStep::None && !stepDone_) {
        ++stepBlocks_;
    }
    tolerance_ = CheckBlock();

    // A load that does not look like the resistor entered is refused: the step ends.
    if (learningLoad_ && v.loadStep && v.loadCheck == LoadCheck::NotPlausible) {
        source_.EndLoad();
        learningLoad_ = false;
        loadRefusal_ =
            tr("Load refused: %1.").arg(QString::fromStdString(DescribeLoadStandard(v.loadSeen)));
    }

    // The load step ends as soon as its correction has settled.
    if (learningLoad_ && v.loadStep && v.load == CalibrationState::Settled) {
        source_.EndLoad();
        learningLoad_ = false;
        awaitingDevice_ = true;
    }
    if (step_ != GuideStep::None && !stepDone_) {
        stepDone_ = StepDone();
    }
    // The kept calibration follows every block, including invalid ones.
    kept_.Follow(v, source_.ReverseInput(), QDateTime::currentSecsSinceEpoch());
    LogBlock(record);
    UpdateChart(record, Usable(v));
}

// Tolerance percents become fractions here, so 1 % becomes 0.01. The known-resistor tolerance
// enters the budget only when the block's load check is Ok. Each tone's auto-choice state carries
// over between blocks until a choice change or a new run clears it.
void ReadoutWindow::ReadParts() {
    const VectorReading& v = latest_.reading;
    const BudgetSetup setup{v.seriesResistance, current_.seriesTolerancePercent / 100.0,
                            current_.loadTolerancePercent / 100.0};
    budgetLoadUsed_ = v.loadCheck == LoadCheck::Ok;
    for (int t = 0; t < VECTOR_TONES; ++t) {
        const ToneImpedance& tone = v.tones[t];
        budgets_[t] = BudgetFor(tone.z, tone.uncertainty, tone.driveAmplitude, budgetLoadUsed_,
                                setup, tone.inputNoise);
        parts_[t] = ReadApplicablePart(tone.z, budgets_[t].expanded, tone.frequency,
                                       current_.choices, auto_[t]);
    }
}

void ReadoutWindow::LogBlock(const ReadoutRecord& record) {
    if (!log_.IsOpen()) {
        return;
    }
    LoggedView view;
    // For an invalid block parts_ still holds older values, and haveParts marks them as not this
    // block's.
    view.haveParts = record.reading.valid;
    for (int t = 0; t < VECTOR_TONES; ++t) {
        view.parts[t] = parts_[t];
        view.expanded[t] = budgets_[t].expanded;
    }
    view.tolerance = tolerance_;
    QString error;
    // On a write failure the button is unchecked and the reason goes to the log state label.
    if (!log_.Write(record, view, error)) {
        logButton_->setChecked(false);
        logState_->setText(tr("Logging stopped: %1").arg(error));
    }
}

// Only usable blocks go into the history; the plotted quantity follows tone 0's part kind and
// model. A change of quantity forces a full replot from the history, while an unchanged one plots
// just the new entry. While held, the history still grows but the chart is left alone. Every
// block, usable or not, scrolls the time axis when not held.
void ReadoutWindow::UpdateChart(const ReadoutRecord& record, bool usable) {
    if (usable) {
        ChartHistory::Entry entry;
        entry.elapsed = record.elapsed;
        entry.quantity = {parts_[0].mainKind, parts_[0].model};
        for (int t = 0; t < VECTOR_TONES; ++t) {
            entry.z[t] = record.reading.tones[t].z;
            entry.uncertainty[t] = record.reading.tones[t].uncertainty;
            entry.frequency[t] = record.reading.tones[t].frequency;
        }
        history_.Push(entry);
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
        ChartHistory::Plot(entry, chartQuantity_, *chart_);
    }
    if (!held_) {
        chart_->ScrollTo(record.elapsed);
    }
}

// Before any usable block there is no quantity, so the chart is simply restarted empty.
void ReadoutWindow::RedrawChart() {
    if (!haveChartQuantity_) {
        chart_->Restart(QString(), QString());
        return;
    }
    history_.Replot(chartQuantity_, *chart_);
    chart_->ScrollTo(latest_.elapsed);
}

// Gives an empty result when there is no block, the block is not usable, or the nominal is not
// usable. Otherwise it checks the main value of the tone chosen in the tolerance panel.
ToleranceResult ReadoutWindow::CheckBlock() const {
    if (!haveBlock_ || !Usable(latest_.reading) || !checkPanel_->NominalUsable()) {
        return {};
    }
    const ToleranceSetting& s = checkPanel_->Setting();
    const PartReading& p = parts_[s.tone];
    return CheckTolerance(p.main.value, p.mainKind, s.nominal, s.nominalKind, s.tolerancePercent);
}

void ReadoutWindow::Refresh() {
    if (!held_) {
        ShowReadings();
    }
    ShowStatus();
}

// The remark prefers the load step, then open leads, then shorted leads. Each tone shows blank
// with no block, and then in turn no signal, settling, input clips or the reading. Tone names
// change only on valid blocks, so they keep the last known frequencies.
void ReadoutWindow::ShowReadings() {
    const VectorReading& v = latest_.reading;
    QString remark;
    if (haveBlock_ && v.loadStep) {
        remark = tr("learning load");
    } else if (haveBlock_ && v.mode == MODE_CAL_OPEN) {
        remark = tr("open leads");
    } else if (haveBlock_ && v.mode == MODE_CAL_SHORT) {
        remark = tr("shorted leads");
    }
    for (int t = 0; t < VECTOR_TONES; ++t) {
        const double f = haveBlock_ ? v.tones[t].frequency : 0.0;
        if (!haveBlock_) {
            tones_[t]->ShowNothing(QString(), 0.0);
        } else if (!v.valid) {
            tones_[t]->ShowNothing(tr("no signal"), f);
        } else if (v.settling) {
            tones_[t]->ShowNothing(tr("settling"), f);
        } else if (InputsClipped(v)) {
            tones_[t]->ShowNothing(tr("input clips"), f);
        } else {
            tones_[t]->ShowReading(parts_[t], f);
        }
        tones_[t]->SetRemark(remark);
    }
    ShowBudgets();
    if (haveBlock_ && v.valid) {
        const QString first = ToneName(v.tones[0].frequency);
        const QString second = ToneName(v.tones[1].frequency);
        chart_->SetToneNames(first, second);
        checkPanel_->SetToneNames(first, second);
    }
    checkPanel_->SetPartKind(parts_[checkPanel_->Setting().tone].mainKind);
    checkPanel_->ShowVerdict(tolerance_, parts_[checkPanel_->Setting().tone].mainKind);
}

namespace {

// "270 mΩ": an uncertainty alone, two significant digits with its prefix.
QString Ohms(double value) {
    // A non-finite value prints as a dash instead of a number.
    if (!std::isfinite(value)) {
        return QStringLiteral("\u2014");
    }
    const MeasuredText t = FormatMeasured(value, value, PrefixStyle::Si);
    return QString::fromStdString(t.value + " " + t.prefix + "\u03a9");
}

}  // namespace

// Budgets are blanked in the same cases in which ShowReadings shows no reading. The percentage is
// expanded / |Z|; for example, 0.05 Ω against 100 Ω gives 0.05 %. With the load in force the known
// resistor's term replaces the series-resistor and input-loading terms. The detail line shows only
// while Budget is checked.
void ReadoutWindow::ShowBudgets() {
    const VectorReading& v = latest_.reading;
    const bool shown = haveBlock_ && v.valid && !v.settling && !InputsClipped(v);
    for (int t = 0; t < VECTOR_TONES; ++t) {
        if (!shown) {
            tones_[t]->SetBudget(QString(), QString(), false);
            continue;
        }
        const UncertaintyBudget& b = budgets_[t];
        const double magnitude = std::abs(v.tones[t].z);
        const QString line = tr("U \u00b1 %1 (k = 2, %2 % of |Z|)")
                                 .arg(Ohms(b.expanded))
                                 .arg(100.0 * b.expanded / magnitude, 0, 'g', 2);
        QStringList terms;
        terms << tr("statistical %1").arg(Ohms(b.statistical));
        if (budgetLoadUsed_) {
            terms << tr("known resistor %1 % %2")
                         .arg(current_.loadTolerancePercent, 0, 'g', 6)
                         .arg(Ohms(b.loadTolerance));
        } else {
            terms << tr("R serial %1 % %2")
                         .arg(current_.seriesTolerancePercent, 0, 'g', 6)
                         .arg(Ohms(b.seriesTolerance));
            terms << tr("inputs across R serial (\u2265 5 k\u03a9) %1").arg(Ohms(b.inputLoading));
        }
        terms << tr("method %1").arg(Ohms(b.methodFloor));
        tones_[t]->SetBudget(line, tr("each k = 1: ") + terms.join(QStringLiteral(" \u00b7 ")),
                             budgetButton_->isChecked());
    }
}

// The block number is shown one-based. A load refusal replaces the step hint. A load asked for but
// not yet reported shows as settling. Learning is offered only while measuring and not already
// learning; forgetting is offered while running with a load learning or learnt.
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
    ShowStep();
    keptState_->setText(kept_.Text());
    keptState_->setVisible(!kept_.Text().isEmpty());

    StepFacts facts;
    facts.running = running_;
    facts.learningLoad = learningLoad_;
    facts.awaitingDevice = awaitingDevice_;
    if (haveBlock_) {
        facts.mode = v.mode;
        facts.open = v.open;
        facts.shortCircuit = v.shortCircuit;
        facts.load = v.load;
    }
    hint_->setText(loadRefusal_.isEmpty() ? QString::fromUtf8(StepHint(JudgeStep(facts)))
                                          : loadRefusal_);
    // Asked to learn, the load reads as settling until its first block says otherwise.
    calibration_->ShowStates(facts.open, facts.shortCircuit,
                             learningLoad_ && facts.load == CalibrationState::NotLearnt
                                 ? CalibrationState::Settling
                                 : facts.load);
    const bool measuring = running_ && haveBlock_ && IsMeasureMode(v.mode);
    calibration_->EnableLoadStep(
        measuring && !learningLoad_,
        running_ && (learningLoad_ || (haveBlock_ && v.load != CalibrationState::NotLearnt)));
    // Blocks the window missed are told while they are being missed: for 3 s of blocks after
    // the last one lost.
    constexpr double kMissedShownSeconds = 3.0;
    const std::int64_t missed = source_.MissedBlocks();
    // A new miss opens a 3 s window of block time; for example, a miss noticed at 20.0 s is shown
    // until the block time passes 23.0 s.
    if (missed != missedSeen_) {
        missedSeen_ = missed;
        missedUntil_ = (haveBlock_ ? latest_.elapsed : 0.0) + kMissedShownSeconds;
    }
    const bool missing = running_ && (haveBlock_ ? latest_.elapsed : 0.0) <= missedUntil_;
    // Levels get no reading before the first block.
    levels_->Show(haveBlock_ ? &v : nullptr, haveBlock_ ? latest_.droppedBlocks : 0,
                  missing ? missed : 0);
    copy_->setEnabled(haveBlock_);
    // The log state is rewritten only while logging, so StopLog's closing summary stays shown
    // afterwards.
    if (log_.IsOpen()) {
        logState_->setText(tr("Logging to %1: %2")
                               .arg(QDir::toNativeSeparators(log_.Path()),
                                    CountedText(log_.Lines(), "line", "lines")));
    }
}

// The indices map straight onto the choice enums. Auto state is cleared so automatic choices
// decide afresh, and then the parts and verdict are recomputed.
void ReadoutWindow::OnChoicesChanged() {
    current_.choices.model = static_cast<ModelChoice>(model_->currentIndex());
    current_.choices.main = static_cast<MainChoice>(main_->currentIndex());
    current_.choices.secondary = static_cast<SecondaryChoice>(secondary_->currentIndex());
    SaveSettings();
    auto_ = {};
    if (haveBlock_ && latest_.reading.valid) {
        ReadParts();
    }
    tolerance_ = CheckBlock();
    Refresh();
}

// current_ always takes the new setting, but it is saved only when the nominal is usable; a later
// save of any other setting writes it too. While held, the verdict shown stays frozen.
void ReadoutWindow::OnToleranceChanged() {
    const ToleranceSetting& s = checkPanel_->Setting();
    current_.nominal = s.nominal;
    current_.nominalKind = s.nominalKind;
    current_.tolerancePercent = s.tolerancePercent;
    current_.toleranceTone = s.tone;
    if (checkPanel_->NominalUsable()) {
        SaveSettings();
    }
    tolerance_ = CheckBlock();
    if (!held_) {
        checkPanel_->ShowVerdict(tolerance_, parts_[s.tone].mainKind);
    }
}

// Without a load value or a run, this does nothing. Otherwise it saves the value, clears any
// earlier refusal and starts learning; Ingest ends the step on refusal or once the load settles.
void ReadoutWindow::LearnLoad() {
    double ohms = 0.0;
    if (!calibration_->TakeLoadOhms(ohms) || !running_) {
        return;
    }
    current_.loadOhms = ohms;
    SaveSettings();
    loadRefusal_.clear();
    learningLoad_ = true;
    awaitingDevice_ = false;
    source_.BeginLoad(ohms);
    ShowStatus();
}

// Ends any learning in progress first, then has the source drop the learnt load.
void ReadoutWindow::ForgetLoad() {
    if (learningLoad_) {
        source_.EndLoad();
        learningLoad_ = false;
    }
    awaitingDevice_ = false;
    loadRefusal_.clear();
    source_.ForgetLoad();
    ShowStatus();
}

// On release the chart is replotted from the history and Refresh shows the latest readings. On
// hold, Refresh updates only the status.
void ReadoutWindow::OnHoldToggled(bool held) {
    held_ = held;
    if (!held_) {
        RedrawChart();
    }
    Refresh();
}

// The button is checkable, so the click carries its new state. A cancelled chooser returns an
// empty path and unchecks the button.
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

// On success the button is checked here as well, which matters when this is called directly rather
// than from the button.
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

// The summary is written before Close, because it reads the line count and path from the open log.
void ReadoutWindow::StopLog() {
    if (log_.IsOpen()) {
        logState_->setText(tr("Logged %1 to %2")
                               .arg(CountedText(log_.Lines(), "line", "lines"),
                                    QDir::toNativeSeparators(log_.Path())));
    }
    log_.Close();
    logButton_->setChecked(false);
}

void ReadoutWindow::SetLogPathChooser(std::function<QString()> chooser) {
    chooseLogPath_ = std::move(chooser);
}

// One line per tone panel, then the verdict if there is one, joined with newlines.
QString ReadoutWindow::ReadingText() const {
    QStringList lines;
    for (const TonePanel* panel : tones_) {
        lines << panel->Text();
    }
    const QString verdict = checkPanel_->VerdictText();
    if (!verdict.isEmpty()) {
        lines << verdict;
    }
    return lines.join(QLatin1Char('\n'));
}
