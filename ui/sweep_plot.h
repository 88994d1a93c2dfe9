#pragma once

#include <QChartView>
#include <QString>
#include <vector>

#include "engine/sweep_point.h"
#include "plot/impedance_plot.h"

class QLineSeries;
class QLogValueAxis;
class QValueAxis;

// What the cursor reads at one point of the curve.
struct CursorReading {
    bool valid = false;
    SweepPoint point;
    // L (henry, reactance above zero) or C (farad, below zero) of a series R-X at that point.
    double inductance = 0.0;
    double capacitance = 0.0;
};

// The point of `points` nearest `frequency` on a log scale, with its L or C. Any thread.
CursorReading ReadCursorAt(const std::vector<SweepPoint>& points, double frequency);

// The reading as one line: frequency, |Z| ± its expanded uncertainty (where the point has one),
// phase, R, X and L or C, with units. UI thread.
QString CursorText(const CursorReading& reading);

// |Z| (log scale, left) and phase (right) against log frequency: the measured curve, earlier
// sweeps as overlays, and a cursor that follows a click or drag and snaps to the measured points.
class SweepPlot : public QChartView {
    Q_OBJECT

  public:
    // An empty plot over 20 Hz .. 20 kHz. UI thread.
    explicit SweepPlot(QWidget* parent = nullptr);

    // Shows the measured curve (replacing the last) and puts the cursor at its resonance-free
    // middle. UI thread.
    void SetCurve(const std::vector<SweepPoint>& points);
    // Adds an earlier sweep, drawn thinner and dashed, named `name` in the legend. UI thread.
    void AddOverlay(const QString& name, const std::vector<SweepPoint>& points);
    // Removes every overlay. UI thread.
    void ClearOverlays();
    // Shows a fitted model over the measured curve (replacing the last), named `name`; no
    // points removes it. UI thread.
    void SetModel(const QString& name, const std::vector<SweepPoint>& points);
    // Moves the cursor to the measured point nearest `frequency` (Hz). UI thread.
    void SetCursorFrequency(double frequency);

    const std::vector<SweepPoint>& Curve() const { return curve_; }
    // The measured curve first, then the model and the overlays with their names, for a plot
    // file. UI thread.
    std::vector<PlotCurve> Curves() const;
    const CursorReading& Cursor() const { return cursor_; }
    int OverlayCount() const { return static_cast<int>(overlays_.size()); }

  signals:
    // The cursor moved (or the curve under it changed). UI thread.
    void cursorMoved(const CursorReading& reading);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    struct Pair {
        QLineSeries* magnitude;
        QLineSeries* phase;
    };
    Pair AddPair(const QString& name, const std::vector<SweepPoint>& points, QColor colour,
                 bool overlay);
    void FitAxes();
    void CursorFromPosition(QPointF position);

    QLogValueAxis* frequencyAxis_ = nullptr;
    QLogValueAxis* magnitudeAxis_ = nullptr;
    QValueAxis* phaseAxis_ = nullptr;
    QLineSeries* cursorLine_ = nullptr;
    std::vector<SweepPoint> curve_;
    Pair curveSeries_{nullptr, nullptr};
    std::vector<std::pair<Pair, std::vector<SweepPoint>>> overlays_;
    Pair modelSeries_{nullptr, nullptr};
    std::vector<SweepPoint> model_;
    QString modelName_;
    CursorReading cursor_;
};
