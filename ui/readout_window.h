#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "engine/part_reading.h"
#include "engine/uncertainty_budget.h"
#include "run/readout_record.h"
#include "ui/chart_history.h"
#include "ui/kept_calibration.h"
#include "ui/readout_log.h"
#include "ui/readout_settings.h"

class CalibrationPanel;
class CRegistrySettings;
class LevelPanel;
class QComboBox;
class QLabel;
class QPushButton;
class ReadoutSource;
class StripChart;
class TolerancePanel;
class TonePanel;

enum class MeterStage;

// "Precision readout": a non-modal window that follows the main dialog's run and shows every
// block's vector reading as a bench meter does (main value and secondary with their
// uncertainties at each tone, |Z| and phase, the calibration steps and the next one, the
// signal levels, a minute's strip chart, a tolerance check), with hold, copy, a CSV log and the
// load step. Its Start and Stop and its steps (open, short, load, measure) press the dialog's
// own controls, so the two windows never disagree about the run or its mode.
class ReadoutWindow : public QDialog {
    Q_OBJECT

  public:
    // Builds the window over `source`, with its settings in `settings`; `parent` is the main
    // dialog, which it stays usable beside. UI thread.
    ReadoutWindow(ReadoutSource& source, CRegistrySettings& settings, QWidget* parent = nullptr);
    // Ends a load step still learning, closes the log and keeps the window's place. UI thread.
    ~ReadoutWindow() override;

    // Starts logging every block to `path` (emptied first); false after telling the user why.
    // UI thread.
    bool StartLog(const QString& path);
    // Stops logging. UI thread.
    void StopLog();
    // Replaces the file dialog that "Log to CSV..." asks for a path (tests). UI thread.
    void SetLogPathChooser(std::function<QString()> chooser);

    // The reading as Copy puts it on the clipboard. UI thread.
    QString ReadingText() const;

    // Takes every waiting block and refreshes the window once. UI thread.
    void TakeBlocks();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    // A step of the guided sequence.
    enum class GuideStep { None, Open, Short, Load, Measure };
    // The run's stage that a guided step (not None) walks the user through.
    static MeterStage StageOf(GuideStep step);

    void BuildControls();
    QLayout* BuildRunRow();
    void BeginStep(GuideStep step);
    // The step's progress from the latest block; true once it is done. UI thread.
    bool StepDone() const;
    void ShowStep();
    QLayout* BuildBottomRow();
    void ApplySettings();
    void SaveSettings();
    void PlaceWindow();

    void OnRunStarted();
    void OnRunStopped();
    void Ingest(const ReadoutRecord& record);
    void LogBlock(const ReadoutRecord& record);
    void UpdateChart(const ReadoutRecord& record, bool usable);
    void RedrawChart();
    ToleranceResult CheckBlock() const;
    bool Usable(const VectorReading& v) const;

    // The readings and the verdict (frozen while held), then the run, the steps and the
    // levels (always live).
    void Refresh();
    void ShowReadings();
    void ShowStatus();
    // Each tone's reading with its expanded uncertainty, from the latest block. UI thread.
    void ReadParts();
    void ShowBudgets();

    void OnChoicesChanged();
    void OnToleranceChanged();
    void OnHoldToggled(bool held);
    void OnLogToggled(bool on);
    void LearnLoad();
    void ForgetLoad();

    ReadoutSource& source_;
    CRegistrySettings& settings_;
    ReadoutSettings stored_;  // as the settings file holds them
    ReadoutSettings current_;

    // The run as the blocks tell it.
    bool running_ = false;
    bool haveBlock_ = false;
    ReadoutRecord latest_;
    std::array<AutoChoiceState, VECTOR_TONES> auto_{};
    std::array<PartReading, VECTOR_TONES> parts_{};
    std::array<UncertaintyBudget, VECTOR_TONES> budgets_{};
    bool budgetLoadUsed_ = false;  // the budgets are of a reading with the load in force
    QString loadRefusal_;          // why the last load step was refused; empty when it was not
    KeptCalibration kept_;         // the calibration kept between runs
    std::int64_t missedSeen_ = 0;  // blocks missed as of the last one that came late
    double missedUntil_ = -1.0;    // the missed-blocks message shows up to this block time
    ToleranceResult tolerance_;
    bool learningLoad_ = false;
    bool awaitingDevice_ = false;  // the load step ended; the leads have not changed since
    bool held_ = false;

    ChartHistory history_;
    bool haveChartQuantity_ = false;
    ChartQuantity chartQuantity_;

    ReadoutLog log_;
    std::function<QString()> chooseLogPath_;

    QLabel* runState_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* steps_[4] = {};
    QLabel* stepProgress_ = nullptr;
    QLabel* keptState_ = nullptr;
    GuideStep step_ = GuideStep::None;
    std::int64_t stepBlocks_ = 0;  // blocks of the step's mode since it began
    double stepStart_ = 0.0;       // block time when it began, s
    bool stepDone_ = false;
    bool startingHere_ = false;  // this window pressed Start: its first step stands at the start
    TonePanel* tones_[VECTOR_TONES] = {};
    QLabel* hint_ = nullptr;
    StripChart* chart_ = nullptr;
    CalibrationPanel* calibration_ = nullptr;
    LevelPanel* levels_ = nullptr;
    TolerancePanel* checkPanel_ = nullptr;
    QComboBox* model_ = nullptr;
    QComboBox* main_ = nullptr;
    QComboBox* secondary_ = nullptr;
    QPushButton* hold_ = nullptr;
    QPushButton* budgetButton_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* logButton_ = nullptr;
    QLabel* logState_ = nullptr;
};
