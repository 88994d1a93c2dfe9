#pragma once

#include <QDialog>
#include <atomic>

#include "engine/display_values.h"
#include "run/measurement_run.h"

class CDuplexAudio;
class CRegistrySettings;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

// The meter's main window: parameters, work mode, results, Start, Stop and OK. Owns the display
// record that the engine writes after every analysed block, and the run that starts and stops
// the measurement.
class CLcrDialog : public QDialog, public RefreshTarget {
    Q_OBJECT

  public:
    // The About entry's command id; the low four bits of a command belong to the system.
    static constexpr unsigned kAboutCommand = 16;
    // The precision readout entry's command id.
    static constexpr unsigned kReadoutCommand = 48;

    // Builds the dialog, links it to the engine through its run on `audio` and loads the stored
    // settings. UI thread.
    CLcrDialog(CDuplexAudio& audio, CRegistrySettings& settings, QWidget* parent = nullptr);
    // Unlinks the dialog from the engine and the stream (through its run). UI thread, streams
    // closed.
    ~CLcrDialog() override;

    // Asks for the result fields to be refreshed; posts to the UI thread and never waits.
    // Any thread (the run calls it on the audio thread after each block).
    void RequestRefresh() override;

    // Runs a command of the window menu: the About box for the About entry, readoutRequested
    // for the precision readout's. UI thread.
    void OnSysCommand(unsigned id);

    // Start: takes the fields and starts the run (engine, output, then input). UI thread.
    void StartMeasurement();
    // Stop: closes input, then output, and returns to idle. UI thread.
    void StopMeasurement();

    // OK: stops, takes the fields and, when they pass, saves the settings and ends. UI thread.
    void accept() override;
    // Cancel, Esc and the close box: stops and ends without saving. UI thread.
    void reject() override;

    // The run that Start and Stop drive (for windows that follow it). UI thread.
    MeasurementRun& Run() { return run_; }

    // The display record (for tests and the demo); lock it to read. Any thread.
    const DisplayValues& Values() const { return values_; }

  signals:
    // A work-mode button was chosen; carries the MeasureMode value. UI thread.
    void workModeChosen(int mode);
    // Start passed the mode check and is about to open the streams. UI thread.
    void measurementStarting(double seriesResistance);
    // The run stopped, or a Start ended without running. UI thread.
    void measurementStopped();
    // The result fields were refreshed after one or more blocks. UI thread.
    void resultsRefreshed();
    // The window menu asked for the precision readout. UI thread.
    void readoutRequested();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void BuildControls();
    void LoadSettings();
    // Every value into its field (on opening).
    void LoadAllFields();
    // The four results into their fields (refresh); input fields keep what the user typed.
    void LoadResultFields();
    // All seven fields into the record, in exchange order; false at the first that fails.
    bool SaveFields();
    void RefreshNow();
    void OnStreamStalled();
    void ChooseMode(int mode);

    CRegistrySettings& settings_;
    DisplayValues values_;
    std::atomic<bool> refreshPending_{false};
    MeasurementRun run_;  // after the record it links to the engine

    QLineEdit* seriesResistanceEdit_ = nullptr;
    QLineEdit* firstFrequencyEdit_ = nullptr;
    QLineEdit* secondFrequencyEdit_ = nullptr;
    QLineEdit* resistanceEdit_ = nullptr;
    QLineEdit* capacitanceEdit_ = nullptr;
    QLineEdit* inductanceEdit_ = nullptr;
    QLineEdit* errEdit_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QCheckBox* reverseCheck_ = nullptr;
    QMenu* windowMenu_ = nullptr;
};
