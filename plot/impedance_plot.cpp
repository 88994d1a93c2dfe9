/*
 * Draws impedance magnitude and phase against frequency for one or more curves, either into a
 * caller's painter or into a PNG or SVG file. DrawImpedancePlot gathers ranges over every curve
 * and falls back to defaults when a range is empty. It splits the area into a taller magnitude
 * panel above a phase panel, both on one logarithmic frequency scale, and hands each panel to
 * DrawPanel with a function that picks the quantity. WriteImpedancePlot chooses the encoder by
 * suffix and paints into memory, with an optional notes column on the right. Only after that does
 * it write the bytes out through WriteOutputFile.
 */
#include "plot/impedance_plot.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/output_target.h"
#include "plot/plot_axes.h"
#include "plot/unit_name.h"

namespace {

constexpr int kFileWidth = 960;
constexpr int kFileHeight = 640;
// Added to the file's width only when there are notes, so 960 becomes 1280.
constexpr int kNotesWidth = 320;  // the column of notes beside the plot

// The notes in a column at `area`'s top left, one line each, in a fixed-width face.
void DrawNotes(QPainter& painter, const QRectF& area, const QStringList& notes) {
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const double line = QFontMetricsF(font).lineSpacing();
    // A point given to drawText is a baseline, so each note moves down by one lineSpacing; notes
    // are never wrapped.
    double y = area.top() + 40.0;
    for (const QString& note : notes) {
        painter.drawText(QPointF(area.left() + 8.0, y), note);
        y += line;
    }
}

// Picked by curve index modulo five, so a sixth curve reuses the first colour.
const QColor kCurveColours[] = {QColor(20, 70, 170), QColor(200, 80, 20), QColor(30, 140, 60),
                                QColor(150, 40, 150), QColor(110, 110, 110)};

// Maps values on one axis to pixels, linear or logarithmic.
struct Scale {
    double low = 0.0, high = 1.0;  // values at the ends
    double from = 0.0, to = 1.0;   // pixels at the ends
    bool log = false;

    // On a log scale t is the fraction of the decades covered: from 20 to 20000 is 3 decades, so
    // 632 Hz lies about 1.5 decades up and t is about 0.5. With from as the bottom and to as the
    // top, larger values land higher.
    double operator()(double value) const {
        const double t =
            log ? (std::log10(value) - std::log10(low)) / (std::log10(high) - std::log10(low))
                : (value - low) / (high - low);
        return from + t * (to - from);
    }
};

struct Range {
    // Starts inverted so the first Add sets both ends; non-finite values never widen it.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void Add(double v) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    // True until some finite value has been added.
    bool Empty() const { return !(low <= high); }
};

QString Label(double value) {
    // EngineeringLabel writes into this 32-character buffer.
    char text[32];
    return QString::fromLatin1(EngineeringLabel(value, text, static_cast<int>(sizeof text)));
}

// One panel: frame, grid, labels and the curves of one quantity against frequency.
void DrawPanel(QPainter& p, const QRectF& frame, const Scale& x,
               const std::vector<AxisTick>& xTicks, const Scale& y,
               const std::vector<AxisTick>& yTicks, const QString& yTitle, bool frequencyLabels,
               const std::vector<PlotCurve>& curves, double (*value)(const SweepPoint&)) {
    const QFontMetricsF metrics(p.font());
    // The grid goes first so labels and curves paint over it; labelled ticks get the darker grey.
    p.setPen(QPen(QColor(225, 225, 225), 1.0));
    for (const AxisTick& t : xTicks) {
        p.setPen(QPen(t.labelled ? QColor(200, 200, 200) : QColor(232, 232, 232), 1.0));
        p.drawLine(QPointF(x(t.value), frame.top()), QPointF(x(t.value), frame.bottom()));
    }
    for (const AxisTick& t : yTicks) {
        p.setPen(QPen(t.labelled ? QColor(200, 200, 200) : QColor(232, 232, 232), 1.0));
        p.drawLine(QPointF(frame.left(), y(t.value)), QPointF(frame.right(), y(t.value)));
    }
    p.setPen(QPen(Qt::black, 1.0));
    for (const AxisTick& t : yTicks) {
        if (t.labelled) {
            const QString text = Label(t.value);
            // Each value label is right-aligned in a 54-pixel box ending 6 pixels left of the
            // frame, centred on its tick.
            p.drawText(QRectF(frame.left() - 60.0, y(t.value) - metrics.height() / 2.0, 54.0,
                              metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
    // Only the lower panel labels frequencies, so the two panels do not repeat them.
    if (frequencyLabels) {
        for (const AxisTick& t : xTicks) {
            if (t.labelled) {
                p.drawText(QRectF(x(t.value) - 30.0, frame.bottom() + 4.0, 60.0, metrics.height()),
                           Qt::AlignHCenter | Qt::AlignTop, Label(t.value));
            }
        }
    }
    p.save();
    // Rotating about a point left of the value labels makes the title read bottom to top, centred
    // along the frame's height.
    p.translate(frame.left() - 62.0 - metrics.height(), frame.center().y());
    p.rotate(-90.0);
    p.drawText(QRectF(-frame.height() / 2.0, 0.0, frame.height(), metrics.height() + 2.0),
               Qt::AlignCenter, yTitle);
    p.restore();

    p.save();
    // The clip keeps pen width and antialiasing inside the frame.
    p.setClipRect(frame);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Drawn last to first, so curve 0, the thicker one, ends up on top.
    for (std::size_t c = curves.size(); c-- > 0;) {
        const QColor colour = kCurveColours[c % std::size(kCurveColours)];
        p.setPen(QPen(colour, c == 0 ? 2.0 : 1.4));
        QPainterPath path;
        bool started = false;
        for (const SweepPoint& point : curves[c].points) {
            const double v = value(point);
            // A non-finite value, a non-positive value on a log axis or a non-positive frequency
            // breaks the line. The next good point then starts a new subpath instead of bridging
            // the gap.
            if (!std::isfinite(v) || (y.log && v <= 0.0) || !(point.frequency > 0.0)) {
                started = false;
                continue;
            }
            const QPointF at(x(point.frequency), y(v));
            if (started) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                started = true;
            }
        }
        p.drawPath(path);
    }
    p.restore();
    // The frame is drawn last, over the curve ends, with no brush so it is not filled.
    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
}

double MagnitudeOf(const SweepPoint& point) {
    return point.Magnitude();
}

double PhaseOf(const SweepPoint& point) {
    return point.PhaseDegrees();
}

}  // namespace

void DrawImpedancePlot(QPainter& painter, const QRectF& area, const std::vector<PlotCurve>& curves,
                       const QString& title) {
    painter.save();
    painter.fillRect(area, Qt::white);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double line = metrics.height();

    // The ranges span every curve, so all curves share one pair of axes.
    Range frequency, magnitude, phase;
    for (const PlotCurve& curve : curves) {
        for (const SweepPoint& point : curve.points) {
            // Only positive frequencies and magnitudes count, because both of these axes are
            // logarithmic.
            if (point.frequency > 0.0) {
                frequency.Add(point.frequency);
            }
            if (point.Magnitude() > 0.0) {
                magnitude.Add(point.Magnitude());
            }
            phase.Add(point.PhaseDegrees());
        }
    }
    // These defaults apply when no point was usable, so the log scales never get an infinite or
    // non-positive end.
    if (frequency.Empty()) {
        frequency = {20.0, 20000.0};
    }
    if (magnitude.Empty()) {
        magnitude = {1.0, 10.0};
    }
    if (phase.Empty()) {
        phase = {-90.0, 90.0};
    }

    // The left margin holds the 70 pixels of value labels plus one line for the rotated title.
    const double left = area.left() + 70.0 + line;
    const double right = area.right() - 16.0;
    const double top = area.top() + 2.0 * line;
    const double bottom = area.bottom() - 2.6 * line;
    const double gap = 1.6 * line;
    // The magnitude panel gets 60% of the height left after the gap. With a 640-pixel area and a
    // 16-pixel line: top 32, bottom 598.4, gap 25.6, so it is about 324.5 pixels high.
    const double magnitudeHeight = (bottom - top - gap) * 0.6;
    const QRectF magnitudeFrame(left, top, right - left, magnitudeHeight);
    const QRectF phaseFrame(left, top + magnitudeHeight + gap, right - left,
                            bottom - top - magnitudeHeight - gap);

    Scale x{frequency.low, frequency.high, left, right, true};
    const std::vector<AxisTick> xTicks = LogTicks(x.low, x.high);
    // Pixel ends are given bottom then top, so larger magnitudes plot higher.
    Scale yMagnitude{magnitude.low, magnitude.high, magnitudeFrame.bottom(), magnitudeFrame.top(),
                     true};
    const std::vector<AxisTick> magnitudeTicks = LogTicks(yMagnitude.low, yMagnitude.high);
    Scale yPhase{phase.low, phase.high, phaseFrame.bottom(), phaseFrame.top(), false};
    const std::vector<AxisTick> phaseTicks = PhaseTicks(yPhase.low, yPhase.high);

    painter.setPen(Qt::black);
    painter.drawText(QRectF(left, area.top() + 0.4 * line, right - left, line * 1.2),
                     Qt::AlignHCenter | Qt::AlignVCenter, title);
    DrawPanel(painter, magnitudeFrame, x, xTicks, yMagnitude, magnitudeTicks,
              QStringLiteral("|Z| (%1)").arg(UnitName(Unit::Ohm)), false, curves, &MagnitudeOf);
    DrawPanel(painter, phaseFrame, x, xTicks, yPhase, phaseTicks,
              QStringLiteral("Phase (%1)").arg(UnitName(Unit::Degree)), true, curves, &PhaseOf);
    painter.drawText(QRectF(left, bottom + 1.3 * line, right - left, line * 1.2),
                     Qt::AlignHCenter | Qt::AlignVCenter,
                     QStringLiteral("Frequency (%1)").arg(UnitName(Unit::Hertz)));

    // The legend appears only when there are several curves. It sits at the top right of the
    // magnitude panel, using the same colour index as DrawPanel.
    if (curves.size() > 1) {
        double y = magnitudeFrame.top() + 6.0;
        for (std::size_t c = 0; c < curves.size(); ++c) {
            const QColor colour = kCurveColours[c % std::size(kCurveColours)];
            const double x0 = magnitudeFrame.right() - 190.0;
            painter.setPen(QPen(colour, 2.0));
            painter.drawLine(QPointF(x0, y + line / 2.0), QPointF(x0 + 24.0, y + line / 2.0));
            painter.setPen(Qt::black);
            painter.drawText(QRectF(x0 + 30.0, y, 156.0, line), Qt::AlignLeft | Qt::AlignVCenter,
                             curves[c].label);
            y += line + 2.0;
        }
    }
    painter.restore();
}

PlotFileResult WriteImpedancePlot(const std::string& path, const std::vector<PlotCurve>& curves,
                                  const QString& title, std::string& error,
                                  const QStringList& notes) {
    const QString name = QString::fromStdString(path);
    // The suffix match ignores case, so ".PNG" is accepted too.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
        error = path + ": the plot's name must end in .png or .svg";
        return PlotFileResult::UnknownType;
    }
    // Drawn into memory first: the encoders never meet a failing file (libpng would print its
    // own line), and the write's failure is the system's, with its reason.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const int width = kFileWidth + (notes.isEmpty() ? 0 : kNotesWidth);
    const QRectF whole(0.0, 0.0, width, kFileHeight);
    // The plot keeps its fixed size; the notes column sits to its right within the wider image.
    const QRectF area(0.0, 0.0, kFileWidth, kFileHeight);
    const QRectF column(kFileWidth, 0.0, kNotesWidth, kFileHeight);
    bool drawn = false;
    if (suffix == QLatin1String("png")) {
        QImage image(width, kFileHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            DrawImpedancePlot(painter, area, curves, title);
            DrawNotes(painter, column, notes);
        }
        drawn = image.save(&buffer, "PNG");
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(width, kFileHeight));
        // The view box covers the notes column as well as the plot.
        svg.setViewBox(whole);
        svg.setTitle(title);
        svg.setDescription(QStringLiteral("Impedance magnitude and phase against frequency"));
        QPainter painter;
        // If begin fails, nothing is drawn and the call returns WriteFailed without touching the
        // file.
        drawn = painter.begin(&svg);
        if (drawn) {
            DrawImpedancePlot(painter, area, curves, title);
            DrawNotes(painter, column, notes);
            drawn = painter.end();
        }
    }
    if (!drawn) {
        error = path + ": cannot draw the plot";
        return PlotFileResult::WriteFailed;
    }
    std::string reason;
    // Reached only once the whole file is encoded, so a failing write leaves no partial drawing
    // from the encoders.
    if (!WriteOutputFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()), reason)) {
        error = path + ": cannot write the plot: " + reason;
        return PlotFileResult::WriteFailed;
    }
    return PlotFileResult::Ok;
}
