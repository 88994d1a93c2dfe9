/*
 * Draws an impedance sweep against a log frequency axis: |Z| on a log axis at the left, phase on a
 * fixed −90° to 90° axis at the right. The plot holds the measured curve, at most one fitted model
 * and any number of overlays, each drawn as a |Z| and phase pair of line series made by AddPair.
 * FitAxes sizes both log axes from the measured curve and the overlays only. A click or drag is
 * mapped to a frequency, ReadCursorAt picks the nearest measured point, and cursorMoved carries
 * that reading, which CursorText formats. Curves hands the stored points back for export.
 */
#include "ui/sweep_plot.h"

#include <QApplication>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPalette>

#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "plot/unit_name.h"

namespace {

// FitAxes counts any smaller magnitude, zero included, at this value, and AddPair plots it there.
constexpr double kSmallestMagnitude = 1e-6;  // ohm: a log axis shows nothing at zero

const QColor kMagnitudeColour(0x1f, 0x6f, 0xc5);
const QColor kPhaseColour(0xd9, 0x6b, 0x00);
const QColor kCursorColour(0xd0, 0x30, 0x30);

// The ohm's sign, as qx-cli and the sheets spell it.
QString Ohm() {
    return UnitName(Unit::Ohm);
}

// A number with about four significant digits and an SI prefix, such as "12.35 m".
QString Engineering(double value, const QString& unit) {
    // Zero and non-finite values are printed as QString::arg formats them, with no prefix.
    if (value == 0.0 || !std::isfinite(value)) {
        return QStringLiteral("%1 %2").arg(value).arg(unit);
    }
    static constexpr struct {
        double scale;
        const char* prefix;
    } prefixes[] = {{1e9, "G"},  {1e6, "M"},  {1e3, "k"},  {1.0, ""},
                    {1e-3, "m"}, {1e-6, "µ"}, {1e-9, "n"}, {1e-12, "p"}};
    const double size = std::abs(value);
    for (const auto& p : prefixes) {
        // The threshold sits just under each scale, so a value that would round up to 1000 at four
        // digits takes the next prefix: 999.97 is at least 999.95 and prints as "1 k", not "1000".
        if (size >= p.scale * 0.99995) {
            return QStringLiteral("%1 %2%3")
                .arg(value / p.scale, 0, 'g', 4)
                .arg(QString::fromUtf8(p.prefix), unit);
        }
    }
    // Reached only below 0.99995 p; the value is still given in pico, so 3e-15 prints as "0.003
    // p".
    return QStringLiteral("%1 p%2").arg(value / 1e-12, 0, 'g', 4).arg(unit);
}

bool DarkPalette() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

// The fitted model's shade of a measured curve's colour: darker on a light palette, lighter on
// a dark one.
QColor ModelShade(const QColor& colour, bool dark) {
    return dark ? colour.lighter(150) : colour.darker(170);
}

}  // namespace

CursorReading ReadCursorAt(const std::vector<SweepPoint>& points, double frequency) {
    CursorReading reading;
    if (points.empty() || !(frequency > 0.0)) {
        return reading;
    }
    // Distance is taken as |ln(f / frequency)|, so "nearest" is nearest on the log axis. For a
    // click at 150 Hz between points at 100 and 200 Hz, |ln 1.5| = 0.405 and |ln 0.75| = 0.288, so
    // the 200 Hz point wins. On a tie min_element keeps the earlier point.
    const auto nearest = std::min_element(points.begin(), points.end(),
                                          [frequency](const SweepPoint& a, const SweepPoint& b) {
                                              return std::abs(std::log(a.frequency / frequency)) <
                                                     std::abs(std::log(b.frequency / frequency));
                                          });
    reading.valid = true;
    reading.point = *nearest;
    // The reactance is read as a series inductance (X / ω) or a series capacitance (−1 / (ωX)); X
    // = 6.283 Ω at 1 kHz gives L = 1 mH. X of exactly zero sets neither.
    const double omega = 2.0 * std::numbers::pi * nearest->frequency;
    const double x = nearest->z.imag();
    if (x > 0.0) {
        reading.inductance = x / omega;
    } else if (x < 0.0) {
        reading.capacitance = -1.0 / (omega * x);
    }
    return reading;
}

QString CursorText(const CursorReading& r) {
    if (!r.valid) {
        return QStringLiteral("Click the plot to read a point.");
    }
    const SweepPoint& p = r.point;
    // The expanded uncertainty bounds |Z read - Z true|; a curve read from a file has none.
    const QString bound = std::isfinite(p.expanded)
                              ? QStringLiteral(" ± %1").arg(Engineering(p.expanded, Ohm()))
                              : QString();
    // arg fills the lowest-numbered markers left, so the three texts go to %1 to %3, the phase to
    // %4, R and X to %5 and %6, and the degree sign last to %7, which stands right after %4.
    QString text = QStringLiteral("%1   |Z| %2%3   phase %4%7   R %5   X %6")
                       .arg(Engineering(p.frequency, UnitName(Unit::Hertz)),
                            Engineering(p.Magnitude(), Ohm()), bound)
                       .arg(p.PhaseDegrees(), 0, 'f', 2)
                       .arg(Engineering(p.z.real(), Ohm()), Engineering(p.z.imag(), Ohm()))
                       .arg(UnitName(Unit::Degree));
    if (r.inductance > 0.0) {
        text += QStringLiteral("   L %1").arg(Engineering(r.inductance, QStringLiteral("H")));
    } else if (r.capacitance > 0.0) {
        text += QStringLiteral("   C %1").arg(Engineering(r.capacitance, QStringLiteral("F")));
    }
    // Each hyphen in the text, including the signs of negative numbers, becomes the Unicode minus
    // sign.
    return text.replace(QLatin1Char('-'), QChar(0x2212));
}

SweepPlot::SweepPlot(QWidget* parent) : QChartView(new QChart, parent) {
    QChart* c = chart();
    // The theme follows the application palette only once, at construction; SetModel reads the
    // palette again for its shades.
    c->setTheme(DarkPalette() ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    c->setBackgroundRoundness(0);
    c->setMargins(QMargins(4, 4, 4, 4));
    c->legend()->setAlignment(Qt::AlignBottom);
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(360, 260);

    // The axes are made without a parent; addAxis hands them to the chart, which owns them from
    // then on.
    frequencyAxis_ = new QLogValueAxis;
    frequencyAxis_->setTitleText(QStringLiteral("Frequency (%1)").arg(UnitName(Unit::Hertz)));
    frequencyAxis_->setLabelFormat(QStringLiteral("%g"));
    frequencyAxis_->setBase(10.0);
    frequencyAxis_->setMinorTickCount(8);
    magnitudeAxis_ = new QLogValueAxis;
    magnitudeAxis_->setTitleText(QStringLiteral("|Z| (%1)").arg(Ohm()));
    magnitudeAxis_->setLabelFormat(QStringLiteral("%g"));
    magnitudeAxis_->setBase(10.0);
    magnitudeAxis_->setMinorTickCount(8);
    magnitudeAxis_->setLinePenColor(kMagnitudeColour);
    magnitudeAxis_->setTitleBrush(kMagnitudeColour);
    phaseAxis_ = new QValueAxis;
    phaseAxis_->setTitleText(QStringLiteral("Phase (%1)").arg(UnitName(Unit::Degree)));
    phaseAxis_->setRange(-90.0, 90.0);
    phaseAxis_->setTickCount(7);
    phaseAxis_->setLabelFormat(QStringLiteral("%.0f"));
    phaseAxis_->setLinePenColor(kPhaseColour);
    phaseAxis_->setTitleBrush(kPhaseColour);
    phaseAxis_->setGridLineVisible(false);
    c->addAxis(frequencyAxis_, Qt::AlignBottom);
    c->addAxis(magnitudeAxis_, Qt::AlignLeft);
    c->addAxis(phaseAxis_, Qt::AlignRight);

    // The cursor is a vertical two-point line spanning the phase axis from end to end, whose range
    // never changes here.
    cursorLine_ = new QLineSeries;
    cursorLine_->setPen(QPen(kCursorColour, 1.5, Qt::DashLine));
    c->addSeries(cursorLine_);
    cursorLine_->attachAxis(frequencyAxis_);
    cursorLine_->attachAxis(phaseAxis_);
    for (QLegendMarker* marker : c->legend()->markers(cursorLine_)) {
        marker->setVisible(false);
    }
    // With nothing plotted yet this sets the defaults: 20 Hz to 20 kHz and 1 to 100 Ω.
    FitAxes();
}

SweepPlot::Pair SweepPlot::AddPair(const QString& name, const std::vector<SweepPoint>& points,
                                   QColor colour, bool overlay) {
    auto* magnitude = new QLineSeries;
    auto* phase = new QLineSeries;
    // Overlay and model series carry `name` before "|Z|" and "phase"; Curves reports an overlay by
    // its magnitude series' name.
    magnitude->setName(overlay ? QStringLiteral("%1 |Z|").arg(name) : QStringLiteral("|Z|"));
    phase->setName(overlay ? QStringLiteral("%1 phase").arg(name) : QStringLiteral("Phase"));
    // A point no part gives (0/0 where both inputs carry the same signal) is left out: the
    // chart's log axes do not take a value that is not a number.
    for (const SweepPoint& p : points) {
        if (!std::isfinite(p.frequency) || !(p.frequency > 0.0)) {
            continue;
        }
        if (std::isfinite(p.Magnitude())) {
            magnitude->append(p.frequency, std::max(p.Magnitude(), kSmallestMagnitude));
        }
        if (std::isfinite(p.PhaseDegrees())) {
            phase->append(p.frequency, p.PhaseDegrees());
        }
    }
    const qreal width = overlay ? 1.25 : 2.0;
    magnitude->setPen(QPen(colour, width, overlay ? Qt::DashLine : Qt::SolidLine));
    phase->setPen(QPen(colour, width, Qt::DotLine));
    // The measured curve's phase is solid in the phase axis' colour, overriding the dotted pen
    // just set; overlays keep a dotted phase in their own colour.
    if (!overlay) {
        phase->setPen(QPen(kPhaseColour, width));
    }
    // attachAxis needs the series already added to the chart, hence the order.
    for (QLineSeries* s : {magnitude, phase}) {
        chart()->addSeries(s);
        s->attachAxis(frequencyAxis_);
    }
    magnitude->attachAxis(magnitudeAxis_);
    phase->attachAxis(phaseAxis_);
    return {magnitude, phase};
}

void SweepPlot::SetCurve(const std::vector<SweepPoint>& points) {
    // removeSeries returns ownership to the caller, so each old series is deleted here.
    for (QLineSeries* s : {curveSeries_.magnitude, curveSeries_.phase}) {
        if (s != nullptr) {
            chart()->removeSeries(s);
            delete s;
        }
    }
    curve_ = points;
    curveSeries_ = AddPair(QString(), points, kMagnitudeColour, false);
    FitAxes();
    // The cursor keeps its frequency across curves; the first curve places it at the geometric
    // middle, so a sweep from 20 Hz to 20 kHz starts it near 632 Hz. With no points ReadCursorAt
    // finds nothing and the line is cleared.
    const double middle =
        points.empty() ? 1000.0 : std::sqrt(points.front().frequency * points.back().frequency);
    SetCursorFrequency(cursor_.valid ? cursor_.point.frequency : middle);
}

void SweepPlot::AddOverlay(const QString& name, const std::vector<SweepPoint>& points) {
    static const QColor colours[] = {QColor(0x2e, 0x9e, 0x4f), QColor(0x9b, 0x4d, 0xca),
                                     QColor(0xc4, 0x3c, 0x5b), QColor(0x6b, 0x8e, 0x23)};
    // Overlay colours repeat after four.
    const QColor colour = colours[overlays_.size() % std::size(colours)];
    overlays_.emplace_back(AddPair(name, points, colour, true), points);
    FitAxes();
}

void SweepPlot::SetModel(const QString& name, const std::vector<SweepPoint>& points) {
    for (QLineSeries* s : {modelSeries_.magnitude, modelSeries_.phase}) {
        if (s != nullptr) {
            chart()->removeSeries(s);
            delete s;
        }
    }
    // Reset first, so an empty model leaves no pointers to the deleted series.
    modelSeries_ = {nullptr, nullptr};
    model_ = points;
    modelName_ = name;
    if (!points.empty()) {
        // Each half of the model in its own axis's colour, a shade apart from the measured
        // curve it lies on, so that the legend tells the fitted |Z| from the phase.
        const bool dark = DarkPalette();
        // FitAxes never reads `model_`, so the axes stay where the measured curve and overlays put
        // them.
        modelSeries_ = AddPair(name, points, ModelShade(kMagnitudeColour, dark), true);
        modelSeries_.phase->setPen(QPen(ModelShade(kPhaseColour, dark), 1.25, Qt::DashLine));
    }
}

void SweepPlot::ClearOverlays() {
    for (auto& [pair, points] : overlays_) {
        for (QLineSeries* s : {pair.magnitude, pair.phase}) {
            chart()->removeSeries(s);
            delete s;
        }
    }
    // Every overlay pair has been removed and deleted above, so the list holds no live series.
    overlays_.clear();
    FitAxes();
}

void SweepPlot::FitAxes() {
    // Starting with infinity for the lows and zero for the highs, a sweep with no usable point
    // leaves fHigh > fLow false and falls to the defaults below.
    double fLow = std::numeric_limits<double>::infinity(), fHigh = 0.0;
    double zLow = std::numeric_limits<double>::infinity(), zHigh = 0.0;
    const auto take = [&](const std::vector<SweepPoint>& points) {
        for (const SweepPoint& p : points) {
            if (!std::isfinite(p.frequency) || !(p.frequency > 0.0) ||
                !std::isfinite(p.Magnitude())) {
                continue;
            }
            fLow = std::min(fLow, p.frequency);
            fHigh = std::max(fHigh, p.frequency);
            const double m = std::max(p.Magnitude(), kSmallestMagnitude);
            zLow = std::min(zLow, m);
            zHigh = std::max(zHigh, m);
        }
    };
    take(curve_);
    for (const auto& overlay : overlays_) {
        take(overlay.second);
    }
    // A single usable frequency (fHigh equal to fLow) also takes the 20 Hz to 20 kHz default.
    if (!(fHigh > fLow)) {
        fLow = 20.0;
        fHigh = 20000.0;
    }
    if (!(zHigh >= zLow)) {
        zLow = 1.0;
        zHigh = 100.0;
    }
    // Whole decades of |Z|, at least one.
    double lowDecade = std::floor(std::log10(zLow));
    // Magnitudes from 3.2 to 47 Ω give decades 0 and 2, an axis from 1 to 100 Ω; a flat 10 Ω gives
    // 1 and 1, widened to 10 to 100 Ω.
    double highDecade = std::ceil(std::log10(zHigh));
    if (highDecade <= lowDecade) {
        highDecade = lowDecade + 1.0;
    }
    frequencyAxis_->setRange(fLow, fHigh);
    magnitudeAxis_->setRange(std::pow(10.0, lowDecade), std::pow(10.0, highDecade));
    if (cursor_.valid) {
        cursorLine_->replace(QList<QPointF>{{cursor_.point.frequency, phaseAxis_->min()},
                                            {cursor_.point.frequency, phaseAxis_->max()}});
    }
}

void SweepPlot::SetCursorFrequency(double frequency) {
    // The cursor reads only the measured curve, never the model or the overlays.
    cursor_ = ReadCursorAt(curve_, frequency);
    if (cursor_.valid) {
        cursorLine_->replace(QList<QPointF>{{cursor_.point.frequency, phaseAxis_->min()},
                                            {cursor_.point.frequency, phaseAxis_->max()}});
    } else {
        cursorLine_->clear();
    }
    // Emitted even when no point was found, so a listener can show CursorText's prompt.
    emit cursorMoved(cursor_);
}

void SweepPlot::CursorFromPosition(QPointF position) {
    // With no measured curve, clicks and drags leave the cursor as it is.
    if (curve_.empty()) {
        return;
    }
    // The position is mapped from widget to scene to chart to the values of the cursor line's
    // axes, so x is a frequency on the log axis.
    const QPointF value =
        chart()->mapToValue(chart()->mapFromScene(mapToScene(position.toPoint())), cursorLine_);
    SetCursorFrequency(value.x());
}

void SweepPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        CursorFromPosition(event->position());
    }
    // The base handler still runs after the cursor has moved.
    QChartView::mousePressEvent(event);
}

void SweepPlot::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with the left button held moves the cursor along continuously.
    if (event->buttons() & Qt::LeftButton) {
        CursorFromPosition(event->position());
    }
    QChartView::mouseMoveEvent(event);
}

std::vector<PlotCurve> SweepPlot::Curves() const {
    // The measured curve always comes first, even when empty, then the model if there is one, then
    // the overlays in the order they were added.
    std::vector<PlotCurve> curves{{curve_, QStringLiteral("Measured")}};
    if (!model_.empty()) {
        curves.push_back({model_, modelName_});
    }
    for (const auto& [series, points] : overlays_) {
        curves.push_back({points, series.magnitude->name()});
    }
    return curves;
}
