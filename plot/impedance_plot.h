#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "engine/sweep_point.h"

class QPainter;

// One measured curve on an impedance plot.
struct PlotCurve {
    std::vector<SweepPoint> points;  // ascending in frequency
    QString label;                   // shown in the legend when the plot has more curves
};

// Draws |Z| (ohm, log-log) above the phase (degrees, log frequency) of `curves` into `area`:
// framed panels with labelled grids and axes, the first curve drawn strongest. GUI thread (a
// QGuiApplication must exist for the fonts).
void DrawImpedancePlot(QPainter& painter, const QRectF& area, const std::vector<PlotCurve>& curves,
                       const QString& title);

enum class PlotFileResult {
    Ok = 0,
    UnknownType,  // the name ends neither in .png nor in .svg
    WriteFailed,  // the file could not be written; an existing one stays as it was
};

// Writes the plot to `path`, a PNG or SVG by its ending, whole or not at all; `error` gets a
// one-line reason on failure. `notes` (such as a driver's fitted values), when given, are
// printed in a column beside the plot. GUI thread.
PlotFileResult WriteImpedancePlot(const std::string& path, const std::vector<PlotCurve>& curves,
                                  const QString& title, std::string& error,
                                  const QStringList& notes = {});
