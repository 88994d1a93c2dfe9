/*
 * Runs the impedance sweep window: a left column of plan, stage and driver fields and a right side
 * with the plot, cursor line and overlay and export buttons. Start sweep snapshots the fields into
 * `running_`, builds `run_` and the stage list `stages_`, and may prepend a shorted-leads stage
 * that confirms a kept calibration recorded into `checkRun_`. Each Measure hands the current stage
 * to the source, and StageDone advances `current_`, keeps fresh standards, chains resonance stages
 * without a prompt and calls Finish after the last stage. Finish computes the results, draws them
 * and reports any impossible reading. While `sequenceActive_` holds, the stage list is frozen and
 * the plan fields are locked.
 */
#include "ui/sweep_window.h"
#include "plot/unit_name.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/calibration_file.h"
#include "engine/reading_checks.h"
#include "engine/sweep_confirmation.h"
#include "engine/sweep_correction.h"
#include "engine/sweep_stimulus.h"
#include "run/sweep_stages.h"
#include "ui/kept_sweep_calibration.h"
#include "ui/speaker_panel.h"
#include "ui/sweep_plot.h"
#include "writers/format_list.h"
#include "writers/sweep_file.h"

namespace {

// The drawings Export writes beside the list's formats, by their suffix.
constexpr const char* kDrawingSuffixes[] = {"png", "svg"};

// A drawing's line in the Export dialog's filter: "PNG images (*.png)".
std::string DrawingFilter(const char* suffix) {
    return QStringLiteral("%1 images (*.%2)")
        .arg(QString::fromLatin1(suffix).toUpper(), QString::fromLatin1(suffix))
        .toStdString();
}

// Names each stage for the prompt and the stage list. The empty string after the switch only comes
// back for a value outside the enum.
QString StageName(SweepStage stage) {
    switch (stage) {
        case SweepStage::Open:
            return QStringLiteral("Open leads");
        case SweepStage::Short:
            return QStringLiteral("Shorted leads");
        case SweepStage::Load:
            return QStringLiteral("Load resistor");
        case SweepStage::Device:
            return QStringLiteral("Device");
        case SweepStage::AddedMass:
            return QStringLiteral("Device with added mass");
        case SweepStage::AddedMass2:
            return QStringLiteral("Device with second mass");
        case SweepStage::Box:
            return QStringLiteral("Device in the box");
        case SweepStage::Resonance:
            return QStringLiteral("Device around its resonance");
        case SweepStage::MassResonance:
            return QStringLiteral("Added mass around its resonance");
        case SweepStage::Mass2Resonance:
            return QStringLiteral("Second mass around its resonance");
        case SweepStage::BoxResonance:
            return QStringLiteral("Box around its resonance");
    }
    return {};
}

// What went wrong in `stage`, naming the stage once: the run's own text names it when the
// recording failed, other failures (the card) do not.
QString StageError(SweepStage stage, const QString& error) {
    // The run's own name for the stage decides the case: an error that already begins with it only
    // has its first letter raised, while any other text (such as the card's) gets the window's
    // stage name and a colon in front.
    const QString runName = QString::fromUtf8(SweepStageName(stage));
    if (error.startsWith(runName)) {
        return error.left(1).toUpper() + error.mid(1);
    }
    return QStringLiteral("%1: %2").arg(StageName(stage), error);
}

QDoubleSpinBox* MakeSpin(QWidget* parent, double low, double high, double value, int decimals,
                         const QString& suffix) {
    // Every numeric field is built the same way. The range is set before the value so the value is
    // not clamped against the spin box's default range.
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(low, high);
    spin->setDecimals(decimals);
    spin->setValue(value);
    spin->setSuffix(suffix);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

// What no part gives in a finished sweep, named for the prompt: open leads that read as
// shorted ones, a device that reads as open leads, resistances below zero beyond their
// uncertainty; empty when the sweep is possible.
QString ImpossibleSweepText(const SweepRun& run, const std::vector<SweepPoint>& points) {
    // Swapped standards are judged only when both were measured in this run, and only over the
    // steps both have.
    if (run.HasStage(SweepStage::Open) && run.HasStage(SweepStage::Short)) {
        const std::vector<StepRatio>& open = run.StageRatios(SweepStage::Open).steps;
        const std::vector<StepRatio>& shortCircuit = run.StageRatios(SweepStage::Short).steps;
        std::size_t swapped = 0;
        const std::size_t steps = std::min(open.size(), shortCircuit.size());
        for (std::size_t i = 0; i < steps; ++i) {
            swapped += OpenReadsAsShort(open[i].ratio.value, shortCircuit[i].ratio.value) ? 1 : 0;
        }
        // More than half the steps must look swapped. With 50 steps, 26 report and 25 do not (50
        // is not above 50). With no steps, nothing reports.
        if (swapped * 2 > steps) {
            return QStringLiteral(
                       "the open leads read as shorted ones at %1 of %2 frequencies: were open "
                       "and short measured the wrong way round?")
                .arg(swapped)
                .arg(steps);
        }
    }
    // One fault per point, in the points' order, so `summary.first` indexes `points` directly.
    std::vector<ReadingFault> faults;
    for (const SweepPoint& p : points) {
        faults.push_back(CheckReading(p.z, p.uncertainty, run.Setup().seriesResistance));
    }
    const FaultSummary summary = SummarizeFaults(faults);
    // The emptiness test keeps a sweep without points from counting as "open everywhere", since 0
    // equals 0.
    if (summary.open == points.size() && !points.empty()) {
        return QStringLiteral(
            "the device reads as open leads at every frequency: is it connected?");
    }
    // A slip-shaped summary wins over the plain count of negative resistances, because it names
    // the frequency where the fault starts.
    if (summary.slipShaped && summary.negative > 0) {
        return QStringLiteral(
                   "every point from %1 Hz on reads as no part does: did one input slip against "
                   "the other there?")
            .arg(points[summary.first].frequency);
    }
    if (summary.negative > 0) {
        return QStringLiteral(
                   "%1 of them read a resistance below zero beyond its uncertainty, which no "
                   "part does: are the inputs swapped or the sense inverted?")
            .arg(summary.negative);
    }
    // Empty means nothing impossible was found; Finish then reports a plain success.
    return {};
}

}  // namespace

// The widgets are built before anything reads them: ShowStages, SetBusy and Tell all use fields
// that the Build methods create.
SweepWindow::SweepWindow(SweepStageSource& source, double seriesResistance, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(source) {
    setWindowTitle(QStringLiteral("Impedance sweep"));
    setObjectName(QStringLiteral("SweepWindow"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(BuildPlanAndStages());
    layout->addWidget(BuildPlotSide(), 1);
    // A series resistance of zero or below from the caller falls back to the field's own 100 ohm.
    seriesEdit_->setValue(seriesResistance > 0.0 ? seriesResistance : 100.0);
    ShowStages();
    SetBusy(false);
    Tell(QStringLiteral("Set the plan, then press Start sweep."), false);
    // The window opens at its minimum height and at least 1000 pixels wide, or wider if the layout
    // asks for more.
    setMinimumHeight(minimumSizeHint().height());
    resize(std::max(1000, sizeHint().width()), minimumHeight());
}

SweepWindow::~SweepWindow() {
    // Stopping the stage here means its `done` and progress callbacks, which capture `this`, are
    // not left to run against a destroyed window.
    source_.Cancel();
}

QWidget* SweepWindow::BuildPlanAndStages() {
    auto* side = new QWidget(this);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(BuildPlanBox(side));
    column->addWidget(BuildStagesBox(side));
    column->addWidget(BuildSweepBox(side));
    // The speaker panel is made after the stage fields, but it exists before the constructor's
    // ShowStages, which reads its options through ComputeOptions.
    speaker_ = new SpeakerPanel(side);
    column->addWidget(speaker_);
    column->addStretch(1);
    // The column is fixed to its natural width, so resizing the window only grows the plot.
    side->setFixedWidth(side->sizeHint().width());
    return side;
}

QWidget* SweepWindow::BuildPlanBox(QWidget* parent) {
    auto* plan = new QGroupBox(QStringLiteral("Plan"), parent);
    auto* planForm = new QFormLayout(plan);
    // Frequencies run from 10 Hz to 96 kHz; the default plan covers 20 Hz to 20 kHz at 12 points
    // per octave.
    fromEdit_ = MakeSpin(plan, 10.0, 96000.0, 20.0, 1, " " + UnitName(Unit::Hertz));
    toEdit_ = MakeSpin(plan, 10.0, 96000.0, 20000.0, 1, " " + UnitName(Unit::Hertz));
    perOctaveEdit_ = new QSpinBox(plan);
    perOctaveEdit_->setRange(1, SWEEP_MAX_PER_OCTAVE);
    perOctaveEdit_->setValue(12);
    perOctaveEdit_->setAlignment(Qt::AlignRight);
    seriesEdit_ = MakeSpin(plan, 0.001, 1e6, 100.0, 3, " " + UnitName(Unit::Ohm));
    planForm->addRow(QStringLiteral("From"), fromEdit_);
    planForm->addRow(QStringLiteral("To"), toEdit_);
    planForm->addRow(QStringLiteral("Points per octave"), perOctaveEdit_);
    planForm->addRow(QStringLiteral("R serial"), seriesEdit_);
    return plan;
}

QWidget* SweepWindow::BuildStagesBox(QWidget* parent) {
    auto* stages = new QGroupBox(QStringLiteral("Stages"), parent);
    auto* stageForm = new QFormLayout(stages);
    loadCheck_ = new QCheckBox(QStringLiteral("Load resistor"), stages);
    loadEdit_ = MakeSpin(stages, 0.01, 1e6, 100.0, 3, " " + UnitName(Unit::Ohm));
    // Disabled until the load box is ticked. The toggled connection below keeps the two in step,
    // and SetBusy repeats the same rule.
    loadEdit_->setEnabled(false);
    stageForm->addRow(loadCheck_, loadEdit_);
    speakerCheck_ = new QCheckBox(QStringLiteral("Loudspeaker"), stages);
    stageForm->addRow(speakerCheck_);
    BuildDriverFields(stages);
    stageForm->addRow(QStringLiteral("Added mass"), WithTolerance(massEdit_, massSigmaEdit_));
    stageForm->addRow(QStringLiteral("Second mass"), WithTolerance(mass2Edit_, nullptr));
    stageForm->addRow(QStringLiteral("Box volume"), WithTolerance(boxEdit_, boxSigmaEdit_));
    stageForm->addRow(QStringLiteral("Cone diameter"),
                      WithTolerance(diameterEdit_, diameterSigmaEdit_));
    connect(loadCheck_, &QCheckBox::toggled, loadEdit_, &QWidget::setEnabled);
    // Ticking the loudspeaker box enables or disables the driver fields, which SetBusy decides.
    connect(speakerCheck_, &QCheckBox::toggled, this, [this] { SetBusy(false); });
    for (QCheckBox* box : {loadCheck_, speakerCheck_}) {
        connect(box, &QCheckBox::toggled, this, [this] {
            // During a sequence the stage list is frozen; editing the boxes then must not rebuild
            // it, or `current_` would point into a different list.
            if (!sequenceActive_) {
                ShowStages();
            }
        });
    }
    // A mass or box volume changes which stages the sequence has, and which of the dependent
    // fields (second mass, tolerances, diameter) are enabled.
    for (QDoubleSpinBox* spin : {massEdit_, mass2Edit_, boxEdit_}) {
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!sequenceActive_) {
                SetBusy(false);
                ShowStages();
            }
        });
    }
    keptCheck_ = new QCheckBox(QStringLiteral("Use the kept calibration"), stages);
    keptCheck_->setChecked(true);
    // Hidden until KeepCalibrationsIn is given a non-empty path.
    keptCheck_->setVisible(false);
    keptCheck_->setToolTip(
        QStringLiteral("A sweep's open, short and load are kept for the next sweep with the "
                       "same plan, R serial, load and sound card; a sweep of shorted leads "
                       "then confirms them in place of those stages."));
    stageForm->addRow(keptCheck_);
    stageList_ = new QLabel(stages);
    stageList_->setTextFormat(Qt::RichText);
    // Room for every stage, so the boxes below never move as stages come and go.
    stageList_->setMinimumHeight(stageList_->fontMetrics().lineSpacing() * SWEEP_STAGE_COUNT + 4);
    stageList_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stageForm->addRow(stageList_);
    return stages;
}

void SweepWindow::BuildDriverFields(QWidget* parent) {
    // At zero the field shows "none", and Request then leaves the stage out. Values are in grams
    // here and in kilograms in the request.
    massEdit_ = MakeSpin(parent, 0.0, 1000.0, 0.0, 2, QStringLiteral(" g"));
    massEdit_->setSpecialValueText(QStringLiteral("none"));
    massEdit_->setToolTip(
        QStringLiteral("A known mass fixed to the cone for one more stage, "
                       "which gives Mms, Cms, BL and Vas."));
    diameterEdit_ = MakeSpin(parent, 1.0, 1000.0, 130.0, 1, QStringLiteral(" mm"));
    diameterEdit_->setToolTip(
        QStringLiteral("The cone's effective diameter, surround included "
                       "to half its width."));
    mass2Edit_ = MakeSpin(parent, 0.0, 1000.0, 0.0, 2, QStringLiteral(" g"));
    mass2Edit_->setSpecialValueText(QStringLiteral("none"));
    mass2Edit_->setToolTip(
        QStringLiteral("A second known mass, at least 10 % off the first, for one more stage: "
                       "Vas from two masses."));
    // Litres here; Request turns them into cubic metres.
    boxEdit_ = MakeSpin(parent, 0.0, 10000.0, 0.0, 2, QStringLiteral(" L"));
    boxEdit_->setSpecialValueText(QStringLiteral("none"));
    boxEdit_->setToolTip(
        QStringLiteral("The net volume of a sealed box for one more stage with the driver in "
                       "it: Vas from the box."));
    // The stated tolerances, one standard deviation, as qx-cli takes them when none is given.
    massSigmaEdit_ = MakeSpin(parent, 0.0, 100.0, 0.1, 2, QStringLiteral(" g"));
    massSigmaEdit_->setObjectName(QStringLiteral("massTolerance"));
    massSigmaEdit_->setToolTip(QStringLiteral("Standard deviation of each added mass."));
    diameterSigmaEdit_ = MakeSpin(parent, 0.0, 100.0, 1.0, 1, QStringLiteral(" mm"));
    diameterSigmaEdit_->setObjectName(QStringLiteral("diameterTolerance"));
    diameterSigmaEdit_->setToolTip(QStringLiteral("Standard deviation of the cone's diameter."));
    // The box tolerance is a percentage of the volume. ComputeOptions turns it into an absolute
    // volume.
    boxSigmaEdit_ = MakeSpin(parent, 0.0, 50.0, 1.0, 1, QStringLiteral(" %"));
    boxSigmaEdit_->setObjectName(QStringLiteral("boxTolerance"));
    boxSigmaEdit_->setToolTip(QStringLiteral("Standard deviation of the box volume."));
}

QLayout* SweepWindow::WithTolerance(QDoubleSpinBox* value, QDoubleSpinBox* tolerance) {
    // A layout, not a widget: the fields stay children of the box in the order they were made.
    auto* layout = new QHBoxLayout;
    // The value and tolerance share the row 3 to 2, and a stretch of 2 stands in when there is no
    // tolerance field.
    layout->addWidget(value, 3);
    auto* sign = new QLabel(QStringLiteral("±"), value->parentWidget());
    layout->addWidget(sign);
    if (tolerance != nullptr) {
        layout->addWidget(tolerance, 2);
    } else {
        // The second mass shares the first one's tolerance: room kept, so the values align.
        sign->setEnabled(false);
        sign->setToolTip(QStringLiteral("As the added mass."));
        layout->addStretch(2);
    }
    return layout;
}

QWidget* SweepWindow::BuildSweepBox(QWidget* parent) {
    auto* run = new QGroupBox(QStringLiteral("Sweep"), parent);
    auto* runColumn = new QVBoxLayout(run);
    prompt_ = new QLabel(run);
    prompt_->setWordWrap(true);
    prompt_->setMinimumHeight(prompt_->fontMetrics().lineSpacing() * 3);
    prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    prompt_->setObjectName(QStringLiteral("prompt"));
    runColumn->addWidget(prompt_);
    progress_ = new QProgressBar(run);
    // The bar runs 0 to 1000 so a stage's 0 .. 1 progress maps to it at a resolution of a
    // thousandth.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    runColumn->addWidget(progress_);
    auto* buttons = new QHBoxLayout;
    startButton_ = new QPushButton(QStringLiteral("Start sweep"), run);
    measureButton_ = new QPushButton(QStringLiteral("Measure"), run);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), run);
    startButton_->setObjectName(QStringLiteral("start"));
    measureButton_->setObjectName(QStringLiteral("measure"));
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    for (QPushButton* b : {startButton_, measureButton_, cancelButton_}) {
        buttons->addWidget(b);
    }
    runColumn->addLayout(buttons);
    connect(startButton_, &QPushButton::clicked, this, &SweepWindow::StartSweep);
    connect(measureButton_, &QPushButton::clicked, this, &SweepWindow::MeasureStage);
    connect(cancelButton_, &QPushButton::clicked, this, &SweepWindow::CancelSweep);
    return run;
}

QWidget* SweepWindow::BuildPlotSide() {
    auto* side = new QWidget(this);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    plot_ = new SweepPlot(side);
    column->addWidget(plot_, 1);
    cursorLabel_ = new QLabel(side);
    cursorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cursorLabel_->setObjectName(QStringLiteral("cursor"));
    cursorLabel_->setToolTip(
        QStringLiteral("± after |Z|: the point's expanded uncertainty (k = 2), a bound of "
                       "|Z read − Z true| that counts R serial's or the known resistor's "
                       "tolerance too."));
    // A default reading is marked invalid; CursorText renders it as the empty cursor line.
    cursorLabel_->setText(CursorText({}));
    column->addWidget(cursorLabel_);
    connect(plot_, &SweepPlot::cursorMoved, this,
            [this](const CursorReading& reading) { cursorLabel_->setText(CursorText(reading)); });

    auto* row = new QHBoxLayout;
    auto* overlay = new QPushButton(QStringLiteral("Add overlay..."), side);
    auto* clear = new QPushButton(QStringLiteral("Clear overlays"), side);
    auto* exportButton = new QToolButton(side);
    exportButton->setText(QStringLiteral("Export"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    exportButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* exportMenu = new QMenu(exportButton);
    QStringList suffixes;
    // The menu offers every text format for sweep curves first, then the drawings, in the same
    // order as ExportFilter.
    for (const FormatEntry* format : FormatsFor(DataKind::SweepCurve)) {
        suffixes << QString::fromLatin1(format->extension);
    }
    for (const char* suffix : kDrawingSuffixes) {
        suffixes << QString::fromLatin1(suffix);
    }
    for (const QString& s : suffixes) {
        // The suffix is captured by value, so each action opens the dialog with its own format
        // preselected.
        QAction* action = exportMenu->addAction(QStringLiteral("%1...").arg(s.toUpper()), this,
                                                [this, s] { ChooseExport(s); });
        action->setObjectName(QStringLiteral("export-") + s);
    }
    exportButton->setMenu(exportMenu);
    row->addWidget(overlay);
    row->addWidget(clear);
    row->addStretch(1);
    row->addWidget(exportButton);
    column->addLayout(row);
    connect(overlay, &QPushButton::clicked, this, &SweepWindow::ChooseOverlay);
    // Clearing overlays goes straight to the plot; the window keeps no overlay state of its own.
    connect(clear, &QPushButton::clicked, plot_, &SweepPlot::ClearOverlays);
    return side;
}

SweepStageRequest SweepWindow::Request() const {
    SweepStageRequest request;
    request.plan.from = fromEdit_->value();
    request.plan.to = toEdit_->value();
    request.plan.perOctave = perOctaveEdit_->value();
    request.seriesResistance = seriesEdit_->value();
    // An unticked load box sends 0 ohm, which is how the request says there is no load stage.
    request.loadOhms = loadCheck_->isChecked() ? loadEdit_->value() : 0.0;
    // Grams to kilograms: 12.5 g gives 0.0125 kg. The masses and the box only count when the
    // loudspeaker box is ticked.
    request.addedMass = speakerCheck_->isChecked() ? massEdit_->value() * 1e-3 : 0.0;
    // A second mass is only requested on top of a first one. With no first mass it is zero
    // whatever its field shows.
    request.addedMass2 = request.addedMass > 0.0 ? mass2Edit_->value() * 1e-3 : 0.0;
    // Litres to cubic metres: 40 L gives 0.04 m^3.
    request.boxVolume = speakerCheck_->isChecked() ? boxEdit_->value() * 1e-3 : 0.0;
    return request;
}

SweepComputeOptions SweepWindow::ComputeOptions() const {
    SweepComputeOptions options;
    options.fitSpeaker = speakerCheck_->isChecked();
    options.fit = speaker_->Options();
    // The masses and box come through Request, so the fit uses exactly the values the stages were
    // recorded with.
    const SweepStageRequest request = Request();
    options.addedMass = request.addedMass;
    options.addedMass2 = request.addedMass2;
    options.boxVolume = request.boxVolume;
    options.diameter = diameterEdit_->value() * 1e-3;
    // In kg and m as qx-cli reads them, to the last bit.
    options.massSigma = massSigmaEdit_->value() / 1000.0;
    options.diameterSigma = diameterSigmaEdit_->value() / 1000.0;
    // Percent of the volume to cubic metres: 1 % of 40 L gives 0.01 × 0.04 = 0.0004 m^3. A box
    // volume of zero makes this zero too.
    options.boxSigma = boxSigmaEdit_->value() * 0.01 * options.boxVolume;
    return options;
}

const SweepResults* SweepWindow::Results() const {
    // Null until Finish has produced points for the current run. StartSweep clears `computed_`, so
    // a new sweep hides the old results.
    return computed_ && run_ != nullptr ? &run_->Results() : nullptr;
}

void SweepWindow::ShowStages() {
    // Outside a sequence the list is derived afresh from the fields, using a setup that only
    // carries the load. During a sequence `stages_` is kept, because it may hold the confirming
    // short or have lost a resonance stage.
    if (!sequenceActive_) {
        SweepRunSetup setup;
        setup.loadOhms = Request().loadOhms;
        stages_ = SweepStagesFor(setup, ComputeOptions());
    }
    QStringList lines;
    for (std::size_t i = 0; i < stages_.size(); ++i) {
        // Stages before `current_` are ticked, the current one gets an arrow and bold text, and
        // the rest get circles. Outside a sequence all show circles.
        const bool done = sequenceActive_ && i < current_;
        const bool now = sequenceActive_ && i == current_;
        const QString mark = done  ? QStringLiteral("✔")
                             : now ? QStringLiteral("▶")
                                   : QStringLiteral("○");
        const QString name =
            (i == 0 && checkRun_ != nullptr ? QStringLiteral("Shorted leads (confirm)")
                                            : StageName(stages_[i]))
                .toHtmlEscaped();
        lines << QStringLiteral("%1 %2. %3")
                     .arg(mark)
                     .arg(i + 1)
                     .arg(now ? QStringLiteral("<b>%1</b>").arg(name) : name);
    }
    stageList_->setText(lines.join(QStringLiteral("<br>")));
}

void SweepWindow::Tell(const QString& text, bool problem) {
    prompt_->setText(text);
    // Problems show in red; an empty style sheet restores the normal colour.
    prompt_->setStyleSheet(problem ? QStringLiteral("color: #c62828;") : QString());
}

QString SweepWindow::Prompt() const {
    return prompt_->text();
}

QString SweepWindow::CursorLine() const {
    return cursorLabel_->text();
}

void SweepWindow::SetBusy(bool busy) {
    // The plan and stage boxes are locked while a stage records or a sequence is active.
    for (QWidget* w :
         std::initializer_list<QWidget*>{fromEdit_, toEdit_, perOctaveEdit_, seriesEdit_,
                                         loadCheck_, speakerCheck_, keptCheck_}) {
        w->setEnabled(!busy && !sequenceActive_);
    }
    loadEdit_->setEnabled(!sequenceActive_ && loadCheck_->isChecked());
    // The driver fields follow only the sequence and the ticked boxes, not `busy`. Within the
    // driver fields, the second mass and the mass tolerance need a first mass, and the box
    // tolerance needs a box.
    const bool speaker = !sequenceActive_ && speakerCheck_->isChecked();
    massEdit_->setEnabled(speaker);
    mass2Edit_->setEnabled(speaker && massEdit_->value() > 0.0);
    boxEdit_->setEnabled(speaker);
    diameterEdit_->setEnabled(speakerCheck_->isChecked() &&
                              (massEdit_->value() > 0.0 || boxEdit_->value() > 0.0));
    massSigmaEdit_->setEnabled(speaker && massEdit_->value() > 0.0);
    boxSigmaEdit_->setEnabled(speaker && boxEdit_->value() > 0.0);
    diameterSigmaEdit_->setEnabled(diameterEdit_->isEnabled());
    // Start is only offered when nothing is under way, Measure only between stages of a sequence,
    // and Cancel whenever either a stage or a sequence is active.
    startButton_->setEnabled(!busy && !sequenceActive_);
    measureButton_->setEnabled(!busy && sequenceActive_);
    cancelButton_->setEnabled(busy || sequenceActive_);
}

void SweepWindow::StartSweep() {
    // Checks run cheapest first, and each failure leaves the window unchanged apart from the red
    // prompt.
    const QString refusal = source_.Refusal();
    if (!refusal.isEmpty()) {
        Tell(refusal, true);
        return;
    }
    SweepStageRequest request = Request();
    // The masses must differ by at least 10 % of the first. With 10 g and 10.5 g the ratio is off
    // by 0.05, which is refused; with 10 g and 11.5 g it is off by 0.15, which is accepted.
    if (request.addedMass2 > 0.0 && std::abs(request.addedMass2 / request.addedMass - 1.0) < 0.1) {
        Tell(QStringLiteral("The second mass must differ from the first by at least 10 %."), true);
        return;
    }
    const SweepPlanResult check = ValidateSweepPlan(request.plan);
    if (check != SweepPlanResult::Ok) {
        Tell(QStringLiteral("The plan cannot be swept: %1.")
                 .arg(QString::fromUtf8(SweepPlanResultText(check))),
             true);
        return;
    }
    std::unique_ptr<SweepRun> run = source_.MakeRun(request);
    if (run->SetupResult() != SweepRunResult::Ok) {
        Tell(QStringLiteral("The plan cannot be swept: %1.")
                 .arg(QString::fromStdString(run->ErrorText(run->SetupResult()))),
             true);
        return;
    }
    // This rebuilds `stages_` from the fields while `sequenceActive_` is still false, so the
    // sequence starts from the current options.
    ShowStages();
    // The request is kept so prompts and later stages use the values the run was made with.
    running_ = request;
    // Any earlier confirmation run is dropped before UseKeptCalibration may make a new one.
    checkRun_.reset();
    note_.clear();
    if (!keptPath_.empty() && keptCheck_->isChecked()) {
        // This runs on the local run before it becomes `run_`. It may load the kept standards into
        // it and rewrite `stages_`.
        UseKeptCalibration(*run);
    }
    run_ = std::move(run);
    // The old run and its results are released here.
    computed_ = false;
    current_ = 0;
    sequenceActive_ = true;
    progress_->setValue(0);
    SetBusy(false);
    // Called again now that the sequence is active, so the first stage shows as current.
    ShowStages();
    PromptCurrent();
}

void SweepWindow::PromptCurrent() {
    // The prompt states how long the stimulus for the running plan will sound.
    const double seconds = SweepStimulusSeconds(running_.plan);
    QString what;
    switch (stages_[current_]) {
        case SweepStage::Open:
            what = QStringLiteral("Leave the leads open, nothing connected.");
            break;
        case SweepStage::Short:
            what = QStringLiteral("Connect the leads to each other.");
            break;
        case SweepStage::Load:
            what = QStringLiteral("Connect the %1 Ω resistor to the leads.")
                       .arg(running_.loadOhms, 0, 'g', 6);
            break;
        case SweepStage::Device:
            what = QStringLiteral("Connect the device to the leads.");
            break;
        case SweepStage::AddedMass:
            what = QStringLiteral("Fix the %1 g mass to the cone, leads still on the driver.")
                       .arg(running_.addedMass * 1e3, 0, 'g', 6);
            break;
        case SweepStage::AddedMass2:
            what = QStringLiteral("Take the first mass off and fix the %1 g mass to the cone.")
                       .arg(running_.addedMass2 * 1e3, 0, 'g', 6);
            break;
        case SweepStage::Box:
            what = QStringLiteral("Take the mass off and mount the driver in the %1 L sealed box.")
                       .arg(running_.boxVolume * 1e3, 0, 'g', 6);
            break;
        case SweepStage::Resonance:
        case SweepStage::MassResonance:
        case SweepStage::Mass2Resonance:
        // Resonance stages normally run straight after the stage before them (see StageDone), so
        // they get no text of their own.
        case SweepStage::BoxResonance:
            // On the wiring of the stage before: measured straight after it, without a prompt.
            break;
    }
    // The confirming short replaces the generic short prompt with the age of the kept calibration
    // and the standards it holds.
    if (Confirming()) {
        what = QStringLiteral(
                   "Using the sweep calibration made %1 ago (open, short%2): connect the "
                   "leads to each other to confirm it.")
                   .arg(QString::fromStdString(
                       CalibrationAge(keptSavedAt_, static_cast<std::int64_t>(std::time(nullptr)))))
                   .arg(keptLoad_ ? QStringLiteral(", load") : QString());
    }
    const QString prompt = QStringLiteral("Stage %1 of %2: %3 Then press Measure (%4 s of sound).")
                               .arg(current_ + 1)
                               .arg(stages_.size())
                               .arg(what)
                               .arg(seconds, 0, 'f', 1);
    // A pending note, such as a confirmation or a kept calibration, leads the prompt once and
    // decides its colour. Both are then cleared, so later prompts show plain text.
    Tell(note_.isEmpty() ? prompt : note_ + QLatin1Char(' ') + prompt, noteIsProblem_);
    note_.clear();
    noteIsProblem_ = false;
}

void SweepWindow::KeepCalibrationsIn(const std::string& path) {
    keptPath_ = path;
    // An empty path hides the choice and, through the empty `keptPath_`, disables keeping and
    // using calibrations.
    keptCheck_->setVisible(!path.empty());
}

void SweepWindow::UseKeptCalibration(SweepRun& run) {
    const std::pair<std::string, std::string> devices = source_.DeviceNames();
    StoredSweepCalibration kept;
    // The search is matched against this run's context and the source's device names. When nothing
    // matches, the run stays as it is and the sequence measures its own standards.
    if (!FindKeptSweepCalibration(keptPath_, SweepWindowContext(run, devices.first, devices.second),
                                  kept)) {
        return;
    }
    // A separate run records the confirming short, so `run_` keeps the stored short to compare it
    // with.
    checkRun_ = source_.MakeRun(running_);
    keptSavedAt_ = kept.savedAt;
    keptLoad_ = !kept.load.empty();
    // The kept standards are moved into the run as if they had been measured.
    run.UseStandard(SweepStage::Open, std::move(kept.open));
    run.UseStandard(SweepStage::Short, std::move(kept.shortCircuit));
    if (keptLoad_) {
        run.UseStandard(SweepStage::Load, std::move(kept.load));
    }
    SweepRunSetup setup = run.Setup();
    setup.calibrated = true;
    // The list is rebuilt from a setup marked calibrated, and the confirming short goes in front
    // as stage 1.
    stages_ = SweepStagesFor(setup, ComputeOptions());
    stages_.insert(stages_.begin(), SweepStage::Short);
}

void SweepWindow::Confirm() {
    // The kept short that sits in `run_` is compared with the newly measured short in `checkRun_`.
    const SweepConfirmation c =
        ConfirmSweepStandard(run_->StageRatios(SweepStage::Short).steps,
                             checkRun_->StageRatios(SweepStage::Short).steps);
    // Releasing the confirmation run ends confirming in both outcomes, so the stage list names
    // stage 1 plainly from here on.
    checkRun_.reset();
    if (c.confirmed) {
        note_ = QStringLiteral("Confirmed by the shorted leads.");
        // Confirmed: `current_` has already moved past the confirming stage and the sequence
        // carries on with the kept standards.
        return;
    }
    // When no single frequency exceeds its allowance, the stale reading is a common offset over
    // the whole sweep and is reported as such. Otherwise the worst frequency is named.
    if (c.worstExcess <= 1.0 && c.steps > 0) {
        note_ = QStringLiteral(
                    "The kept calibration is stale: the shorted leads read %1 % off "
                    "across the sweep (%2 × the allowance). Calibrate anew.")
                    .arg(100.0 * c.commonDeviation, 0, 'g', 3)
                    .arg(c.commonExcess, 0, 'g', 3);
    } else {
        note_ = QStringLiteral(
                    "The kept calibration is stale: the shorted leads read %1 % off "
                    "at %2 Hz (%3 × the allowance). Calibrate anew.")
                    .arg(100.0 * c.worstDeviation, 0, 'g', 3)
                    .arg(c.worstFrequency, 0, 'g', 4)
                    .arg(c.worstExcess, 0, 'g', 3);
    }
    noteIsProblem_ = true;
    // A stale calibration is discarded. A fresh uncalibrated run and its full stage list start the
    // sequence over at stage 1, and the note prompts the user to calibrate anew.
    run_ = source_.MakeRun(running_);
    stages_ = SweepStagesFor(run_->Setup(), ComputeOptions());
    current_ = 0;
}

void SweepWindow::KeepStandards(SweepStage done) {
    const bool standard =
        done == SweepStage::Open || done == SweepStage::Short || done == SweepStage::Load;
    // Standards are only stored after an ordinary measured calibration, never from a confirming
    // sequence, and only when a store path is set.
    if (!standard || checkRun_ != nullptr || keptPath_.empty()) {
        return;
    }
    if (current_ < stages_.size()) {
        const SweepStage next = stages_[current_];
        // Storing waits until the last standard in the list is done. With Open, Short, Load,
        // Device, only finishing Load stores; finishing Open or Short returns here.
        if (next == SweepStage::Open || next == SweepStage::Short || next == SweepStage::Load) {
            return;
        }
    }
    const std::pair<std::string, std::string> devices = source_.DeviceNames();
    // An empty result means the store succeeded; otherwise the returned text becomes a red note
    // ahead of the next prompt.
    const QString problem = KeepSweepCalibration(
        keptPath_, *run_, SweepWindowContext(*run_, devices.first, devices.second));
    note_ = problem.isEmpty() ? QStringLiteral("Calibration kept for the next sweep.") : problem;
    noteIsProblem_ = !problem.isEmpty();
}

void SweepWindow::MeasureStage() {
    // This ignores a click outside a sequence or while a stage is still recording, including the
    // automatic call from StageDone if one were pending.
    if (!sequenceActive_ || source_.Running()) {
        return;
    }
    // The card is checked again at each stage, since another measurement may have taken it since
    // Start sweep.
    const QString refusal = source_.Refusal();
    if (!refusal.isEmpty()) {
        Tell(refusal, true);
        return;
    }
    progress_->setValue(0);
    // Locks Measure until StageDone, which the source calls later and never from inside Start.
    SetBusy(true);
    Tell(QStringLiteral("Measuring: %1...").arg(StageName(stages_[current_]).toLower()), false);
    source_.Start(
        Confirming() ? *checkRun_ : *run_, stages_[current_], running_,
        [this](double part) { progress_->setValue(static_cast<int>(part * 1000.0)); },
        [this](const SweepStageOutcome& outcome) { StageDone(outcome); });
}

void SweepWindow::StageDone(const SweepStageOutcome& outcome) {
    SetBusy(false);
    // On failure `current_` stays put, so the next Measure repeats the same stage.
    if (!outcome.ok) {
        Tell(QStringLiteral("%1. Check the connection and press Measure again.")
                 .arg(StageError(stages_[current_], outcome.error)),
             true);
        return;
    }
    if (Confirming()) {
        ++current_;
        Confirm();
    } else {
        // The finished stage is captured before advancing, since KeepStandards looks at both it
        // and the stage now current.
        const SweepStage done = stages_[current_];
        ++current_;
        KeepStandards(done);
    }
    ShowStages();
    // A refining stage keeps the wiring of the stage just done. When the run can centre it on a
    // resonance, it is measured at once without a prompt.
    if (current_ < stages_.size() && IsRefiningStage(stages_[current_])) {
        if (run_->PlanResonance(stages_[current_]) == SweepRunResult::Ok) {
            MeasureStage();  // the leads stay as they are
            return;
        }
        // No peak to centre it on: the fit takes the stage's own points.
        stages_.erase(stages_.begin() + static_cast<std::ptrdiff_t>(current_));
        ShowStages();
    }
    if (current_ < stages_.size()) {
        PromptCurrent();
        return;
    }
    Finish();
}

void SweepWindow::Finish() {
    // The sequence ends before anything else, so SetBusy re-enables the plan fields and Start.
    sequenceActive_ = false;
    SetBusy(false);
    progress_->setValue(progress_->maximum());
    const SweepRunResult result = run_->Compute(ComputeOptions());
    const SweepResults& results = run_->Results();
    const QString error =
        result == SweepRunResult::Ok ? QString() : QString::fromStdString(run_->ErrorText(result));
    // Without corrected points nothing is drawn and `computed_` stays false, so Results stays
    // null.
    if (results.points.empty()) {
        Tell(QStringLiteral("The sweep could not be corrected: %1.").arg(error), true);
        ShowStages();
        return;
    }
    computed_ = true;
    plot_->SetCurve(results.points);
    if (speakerCheck_->isChecked()) {
        // A speaker fit that stands despite a later failure gets the error text shown beside it.
        speaker_->Show(results, results.speakerFitted ? error : QString());
    } else {
        speaker_->Clear();
    }
    // The fitted model over the points, on a grid eight times as fine.
    const std::vector<SweepPoint>& points = results.points;
    plot_->SetModel(QStringLiteral("Fitted (%1 coil)").arg(speaker_->CoilName()),
                    speaker_->ModelCurve(points.front().frequency, points.back().frequency,
                                         8 * static_cast<int>(points.size())));
    const QString impossible = ImpossibleSweepText(*run_, points);
    // A partial failure is reported before any impossible reading; a clean sweep with nothing
    // impossible gets the plain success line.
    if (results.speakerFitted && result != SweepRunResult::Ok) {
        // The free fit stands, but a further sweep (the added mass) failed.
        Tell(QStringLiteral("Done: %1 points, but %2.").arg(points.size()).arg(error), true);
    } else if (impossible.isEmpty()) {
        Tell(QStringLiteral("Done: %1 points. Click the plot to read one.").arg(points.size()),
             false);
    } else {
        Tell(QStringLiteral("Done: %1 points, but %2").arg(points.size()).arg(impossible), true);
    }
    ShowStages();
    emit sweepFinished();
}

void SweepWindow::CancelSweep() {
    // Read before cancelling, because Cancel ends the running stage and the message depends on
    // whether one was recording.
    const bool wasRunning = source_.Running();
    source_.Cancel();
    // Dropping the confirmation run keeps the next ShowStages from naming a confirming stage.
    checkRun_.reset();
    sequenceActive_ = false;
    current_ = 0;
    progress_->setValue(0);
    SetBusy(false);
    ShowStages();
    Tell(wasRunning ? QStringLiteral("Cancelled: the card is closed and nothing was kept.")
                    : QStringLiteral("Cancelled: the stages measured so far were dropped."),
         false);
}

void SweepWindow::closeEvent(QCloseEvent* event) {
    // An idle window closes without touching the prompt; anything under way is cancelled first so
    // the card is closed.
    if (source_.Running() || sequenceActive_) {
        CancelSweep();
    }
    QWidget::closeEvent(event);
}

bool SweepWindow::LoadOverlay(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Opening errors name the whole path; parse errors below name only the file.
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const SweepFileRead read = ParseSweepFile(file.readAll().toStdString());
    if (!read.ok) {
        error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(),
                                             QString::fromStdString(read.error));
        return false;
    }
    // The legend takes the name before the last dot: "old.sweep.csv" shows as "old.sweep".
    plot_->AddOverlay(QFileInfo(path).completeBaseName(), read.points);
    return true;
}

bool SweepWindow::ExportTo(const QString& path, QString& error) {
    // Lower-cased, so "PLOT.PNG" is written as a PNG drawing.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only a drawn measured curve can be exported; the model and overlays alone are not enough.
    if (plot_->Curve().empty()) {
        error = QStringLiteral("There is no sweep to export yet.");
        return false;
    }
    if (suffix == QLatin1String("png") || suffix == QLatin1String("svg")) {
        // The same drawing as qx-cli's --plot, written whole or not at all.
        std::string why;
        if (WriteImpedancePlot(path.toStdString(), plot_->Curves(),
                               QStringLiteral("Impedance sweep"), why,
                               speaker_->Sheet()) != PlotFileResult::Ok) {
            error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(why));
            return false;
        }
        return true;
    }
    const FormatEntry* format = FormatForPath(path.toStdString(), DataKind::SweepCurve);
    if (format == nullptr) {
        // Unknown suffix: the error lists every text format and drawing with dots, joining the
        // last with "or". The two drawing suffixes keep the list from being empty when takeLast
        // runs.
        QStringList names;
        for (const FormatEntry* f : FormatsFor(DataKind::SweepCurve)) {
            names << QStringLiteral(".") + QString::fromLatin1(f->extension);
        }
        for (const char* drawing : kDrawingSuffixes) {
            names << QStringLiteral(".") + QString::fromLatin1(drawing);
        }
        const QString last = names.takeLast();
        error = QStringLiteral("Export writes %1 or %2 files.")
                    .arg(names.join(QStringLiteral(", ")), last);
        return false;
    }
    // The save file only replaces the target on commit. A short write or a failed commit leaves
    // any earlier file unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // The curve alone: the driver's values are in the panel and in a drawing's notes.
    const std::string text = format->sweep(CurveReport(plot_->Curve()), Charset::Utf8, true).body;
    // Anything less than the full byte count counts as a failed write.
    const bool written = file.write(text.data(), static_cast<qint64>(text.size())) ==
                         static_cast<qint64>(text.size());
    if (!written || !file.commit()) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString SweepWindow::ExportFilter() {
    // The drawing lines are appended to the dialog filter that lists the text formats.
    std::vector<std::string> drawings;
    for (const char* suffix : kDrawingSuffixes) {
        drawings.push_back(DrawingFilter(suffix));
    }
    return QString::fromStdString(FileDialogFilter(DataKind::SweepCurve, drawings));
}

void SweepWindow::ChooseOverlay() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Add overlay"), QString(),
                                     QString::fromStdString(ReadBackFilter("Impedance curves")));
    // An empty path means the dialog was cancelled; nothing is reported.
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!LoadOverlay(path, error)) {
        Tell(error, true);
    }
}

void SweepWindow::ChooseExport(const QString& suffix) {
    // Every format offered, the one chosen from the menu selected.
    const QString filter = ExportFilter();
    QString selected;
    // Picks the filter line that ends with the chosen suffix, such as "(*.png)", so the dialog
    // opens on it. If none matches, the dialog's default applies.
    for (const QString& line : filter.split(QStringLiteral(";;"))) {
        if (line.endsWith(QStringLiteral("(*.%1)").arg(suffix))) {
            selected = line;
        }
    }
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export"), QStringLiteral("sweep.%1").arg(suffix), filter, &selected);
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (ExportTo(path, error)) {
        Tell(QStringLiteral("Written: %1").arg(QFileInfo(path).fileName()), false);
    } else {
        Tell(error, true);
    }
}
