#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sweep_analysis.h"
#include "engine/sweep_point.h"
#include "ui/sweep_stage_source.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QSpinBox;
class SpeakerPanel;
class SweepPlot;

// The impedance sweep: the plan, the stages with what to connect for each, progress and Cancel,
// the plot of |Z| and phase with its cursor, overlays of earlier sweeps, export, and the
// loudspeaker's parameters. Non-modal; stages are recorded through `source` into a SweepRun,
// which corrects them and fits the driver as qx-cli's sweeps do; the source refuses while the
// main window measures.
class SweepWindow : public QWidget {
    Q_OBJECT

  public:
    // `seriesResistance` (ohm) fills the plan's R serial. UI thread.
    SweepWindow(SweepStageSource& source, double seriesResistance, QWidget* parent = nullptr);
    // Cancels a running stage. UI thread.
    ~SweepWindow() override;

    // Keeps each sequence's open, short (and load) sweeps in the sweep calibration file at
    // `path` and offers them to a later sweep in the same context; empty (as made): none kept,
    // and the offer hidden. UI thread.
    void KeepCalibrationsIn(const std::string& path);

    // Start sweep: checks the plan and the card, then prompts for the first stage. UI thread.
    void StartSweep();
    // Measure: runs the stage prompted for. UI thread.
    void MeasureStage();
    // Cancel: stops the stage, closes the card and forgets the stages measured so far; the plot
    // keeps the last finished sweep. UI thread.
    void CancelSweep();

    // Reads a CSV or ZMA file and draws it as an overlay; false with the reason in `error`.
    // UI thread.
    bool LoadOverlay(const QString& path, QString& error);
    // Writes the measured curve in the format of the list of formats its file's suffix names,
    // or as a PNG or SVG drawing, whole or not at all; false with the reason in `error`. UI
    // thread.
    bool ExportTo(const QString& path, QString& error);
    // The Export dialog's filter: every format that writes a sweep curve, then the drawings.
    // Any thread.
    static QString ExportFilter();

    SweepPlot* Plot() const { return plot_; }
    // What the sweep's run computed for the last finished sweep; null before one. UI thread.
    const SweepResults* Results() const;
    SpeakerPanel* Speaker() const { return speaker_; }
    // The prompt or the last message shown above the progress bar. UI thread.
    QString Prompt() const;
    // The cursor's reading as shown under the plot. UI thread.
    QString CursorLine() const;

  signals:
    // The last stage finished and the curve is drawn. UI thread.
    void sweepFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* BuildPlanAndStages();
    QWidget* BuildPlanBox(QWidget* parent);
    QWidget* BuildStagesBox(QWidget* parent);
    // The masses, box and diameter with their tolerances, made in the order tests find them.
    void BuildDriverFields(QWidget* parent);
    // `value` with its tolerance beside it (none: the sign alone, greyed). UI thread.
    QLayout* WithTolerance(QDoubleSpinBox* value, QDoubleSpinBox* tolerance);
    QWidget* BuildSweepBox(QWidget* parent);
    QWidget* BuildPlotSide();
    SweepStageRequest Request() const;
    // What the run computes after the last stage, as the fields stand. UI thread.
    SweepComputeOptions ComputeOptions() const;
    void ShowStages();
    void PromptCurrent();
    void SetBusy(bool busy);
    void StageDone(const SweepStageOutcome& outcome);
    void Finish();
    void Tell(const QString& text, bool problem);
    // Starts from the kept calibration when one fits `run` and is wanted: its standards go into
    // the run and a sweep of shorted leads comes first to confirm them. UI thread.
    void UseKeptCalibration(SweepRun& run);
    // After the confirming sweep: goes on to the device, or (stale) starts the stages anew with
    // the standards. UI thread.
    void Confirm();
    // Keeps this sequence's standards once the last of them is swept. UI thread.
    void KeepStandards(SweepStage done);
    // Whether the stage prompted for is the sweep of shorted leads that confirms. UI thread.
    bool Confirming() const { return checkRun_ != nullptr && current_ == 0; }
    void ChooseOverlay();
    void ChooseExport(const QString& suffix);

    SweepStageSource& source_;
    std::vector<SweepStage> stages_;
    std::unique_ptr<SweepRun> run_;  // the sweep under way or the last one; owns its stages
    bool computed_ = false;          // run_ holds results to show
    std::size_t current_ = 0;
    bool sequenceActive_ = false;
    SweepStageRequest running_;  // the plan and values of the sequence under way
    // The sweep of shorted leads that confirms a kept calibration; null without one.
    std::unique_ptr<SweepRun> checkRun_;
    std::int64_t keptSavedAt_ = 0;  // when the kept calibration in use was made
    bool keptLoad_ = false;         // it has a load standard
    std::string keptPath_;          // the sweep calibration file; empty: none kept
    QString note_;                  // said before the next prompt, then dropped
    bool noteIsProblem_ = false;

    QDoubleSpinBox* fromEdit_ = nullptr;
    QDoubleSpinBox* toEdit_ = nullptr;
    QSpinBox* perOctaveEdit_ = nullptr;
    QDoubleSpinBox* seriesEdit_ = nullptr;
    QCheckBox* loadCheck_ = nullptr;
    QDoubleSpinBox* loadEdit_ = nullptr;
    QCheckBox* speakerCheck_ = nullptr;
    QCheckBox* keptCheck_ = nullptr;  // use a kept calibration that fits
    QDoubleSpinBox* massEdit_ = nullptr;
    QDoubleSpinBox* mass2Edit_ = nullptr;
    QDoubleSpinBox* boxEdit_ = nullptr;
    QDoubleSpinBox* diameterEdit_ = nullptr;
    QDoubleSpinBox* massSigmaEdit_ = nullptr;      // g, each added mass
    QDoubleSpinBox* diameterSigmaEdit_ = nullptr;  // mm
    QDoubleSpinBox* boxSigmaEdit_ = nullptr;       // % of the box volume
    QLabel* stageList_ = nullptr;
    QLabel* prompt_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* measureButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    SweepPlot* plot_ = nullptr;
    QLabel* cursorLabel_ = nullptr;
    SpeakerPanel* speaker_ = nullptr;
};
