#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "ui/calibration_hint.h"
#include "ui/part_reading.h"
#include "ui/readout_log.h"
#include "ui/readout_record.h"
#include "ui/readout_settings.h"

class CRegistrySettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ReadoutSource;
class StripChart;
class TonePanel;

// "Precision readout": a non-modal window that follows the main dialog's run and shows every
// block's vector reading as a bench meter does (main value and secondary with their
// uncertainties at each tone, |Z| and phase, the calibration steps and the next one, the
// signal levels, a minute's strip chart, a tolerance check), with hold, copy, a CSV log and the
// load step. It never starts or stops a run.
class ReadoutWindow : public QDialog {
    Q_OBJECT

  public:
    // Builds the window over `source`, with its settings in `settings`; `parent` is the main
    // dialog, which it stays usable beside. UI thread.
    ReadoutWindow(ReadoutSource& source, CRegistrySettings& settings, QWidget* parent = nullptr);
    // Closes the log and keeps the window's place. UI thread.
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
    void changeEvent(QEvent* event) override;

  private:
    // What the chart plots: the first tone's main quantity in its model.
    struct ChartQuantity {
        Quantity kind = Quantity::Resistance;
        PartModel model = PartModel::Series;
        bool operator==(const ChartQuantity&) const = default;
    };
    // A block kept for redrawing the chart (after Hold, or when the quantity changes).
    struct HistoryEntry {
        double elapsed = 0.0;
        ChartQuantity quantity;
        std::complex<double> z[VECTOR_TONES];
        double uncertainty[VECTOR_TONES] = {};
        double frequency[VECTOR_TONES] = {};
    };
    static constexpr int kHistoryCapacity = 1024;

    void BuildControls();
    void ApplySettings();
    void SaveSettings();
    void PlaceWindow();

    void OnRunStarted();
    void OnRunStopped();
    void Ingest(const ReadoutRecord& record);
    void UpdateChart(const ReadoutRecord& record, bool usable);
    void RedrawChart();
    void AddChartPoints(const HistoryEntry& entry);

    void Refresh();
    void ShowReadings();
    void ShowStatus();
    void ShowVerdict();
    // The level lines; returns the warnings they call for.
    QStringList ShowLevels();
    void ApplyColours();
    // How a status text reads: plain, good (settled), caution (settling), warning.
    enum class Shade { Normal, Good, Caution, Warning };
    void SetTextColour(QLabel* label, Shade shade);
    QColor ShadeColour(Shade shade) const;

    void OnChoicesChanged();
    void OnNominalEdited();
    void OnToleranceEdited();
    void OnLoadEdited();
    void OnHoldToggled(bool held);
    void OnLogToggled(bool on);
    void LearnLoad();
    void ForgetLoad();
    void CopyReading();
    ToleranceResult CheckBlock() const;
    StepFacts Facts() const;

    ReadoutSource& source_;
    CRegistrySettings& settings_;
    ReadoutSettings stored_;  // as the settings file holds them
    ReadoutSettings current_;
    bool nominalValid_ = true;
    bool loadValid_ = true;

    // The run as the blocks tell it.
    bool running_ = false;
    bool haveBlock_ = false;
    ReadoutRecord latest_;
    std::array<AutoChoiceState, VECTOR_TONES> auto_{};
    std::array<PartReading, VECTOR_TONES> parts_{};
    ToleranceResult tolerance_;
    bool learningLoad_ = false;
    bool awaitingDevice_ = false;
    std::int64_t lostBlocks_ = 0;

    // The display as shown (frozen while held).
    bool held_ = false;

    // The chart's blocks of the last minute, oldest first.
    std::array<HistoryEntry, kHistoryCapacity> history_{};
    int historyStart_ = 0;
    int historyCount_ = 0;
    bool haveChartQuantity_ = false;
    ChartQuantity chartQuantity_;

    ReadoutLog log_;
    std::function<QString()> chooseLogPath_;

    TonePanel* tones_[VECTOR_TONES] = {};
    StripChart* chart_ = nullptr;
    QLabel* runState_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* openState_ = nullptr;
    QLabel* shortState_ = nullptr;
    QLabel* loadState_ = nullptr;
    QLineEdit* loadOhms_ = nullptr;
    QPushButton* learnLoad_ = nullptr;
    QPushButton* forgetLoad_ = nullptr;
    QLabel* driveLevel_ = nullptr;
    QLabel* senseLevel_ = nullptr;
    QLabel* driveState_ = nullptr;
    QLabel* senseState_ = nullptr;
    QLabel* warnings_ = nullptr;
    QLineEdit* nominal_ = nullptr;
    QComboBox* toleranceBox_ = nullptr;
    QComboBox* toleranceTone_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* deviation_ = nullptr;
    QComboBox* model_ = nullptr;
    QComboBox* main_ = nullptr;
    QComboBox* secondary_ = nullptr;
    QPushButton* hold_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* logButton_ = nullptr;
    QLabel* logState_ = nullptr;
};
