#include "ui/strip_chart.h"

#include <QAreaSeries>
#include <QChart>
#include <QEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/measured_text.h"

namespace {

// The band's opacity over the plot's ground.
constexpr int kBandAlpha = 70;
constexpr double kTimeTickSeconds = 10.0;
// The value axis is refitted when the plotted values leave it or fill less than this share.
constexpr double kLeastFill = 0.25;
// Ticks on the value axis, about.
constexpr double kValueTicks = 4.0;

QColor ToneColour(int tone, bool dark) {
    if (tone == 0) {
        return dark ? QColor(0x5c, 0xa8, 0xff) : QColor(0x1f, 0x5f, 0xbf);
    }
    return dark ? QColor(0xff, 0xa6, 0x4d) : QColor(0xc0, 0x5a, 0x00);
}

// 1, 2 or 5 times a power of ten, at least `x`.
double NiceStep(double x) {
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= x) {
            return m * power;
        }
    }
    return 10.0 * power;
}

}  // namespace

// The view is made with its chart: one made later would leave the view's default chart behind,
// which setChart releases without deleting.
StripChart::StripChart(QWidget* parent) : QChartView(new QChart, parent) {
    QChart* chart = this->chart();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);

    timeAxis_ = new QValueAxis(chart);
    timeAxis_->setTitleText(tr("Time since Start (s)"));
    timeAxis_->setLabelFormat(QStringLiteral("%.0f"));
    timeAxis_->setTickType(QValueAxis::TicksDynamic);
    timeAxis_->setTickAnchor(0.0);
    timeAxis_->setTickInterval(kTimeTickSeconds);
    timeAxis_->setRange(0.0, kSpanSeconds);
    valueAxis_ = new QValueAxis(chart);
    valueAxis_->setLabelFormat(QStringLiteral("%.6g"));
    valueAxis_->setTickType(QValueAxis::TicksDynamic);
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(valueAxis_, Qt::AlignLeft);

    // The band first, so that both lines are drawn over it.
    upper_ = new QLineSeries(chart);
    lower_ = new QLineSeries(chart);
    band_ = new QAreaSeries(upper_, lower_);
    chart->addSeries(band_);
    for (QLineSeries*& line : lines_) {
        line = new QLineSeries(chart);
        chart->addSeries(line);
    }
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(timeAxis_);
        series->attachAxis(valueAxis_);
    }
    // The band needs no entry of its own: it wears its line's colour.
    for (QLegendMarker* marker : chart->legend()->markers(band_)) {
        marker->setVisible(false);
    }
    // Without antialiasing a block's repaint costs a third of what it does with it (most of it
    // in the grid lines and the band's edge); the lines stay sharp at 200 %.
    setRenderHint(QPainter::Antialiasing, false);
    setFocusPolicy(Qt::NoFocus);
    SetToneNames(tr("first tone"), tr("second tone"));
    NameValueAxis();
    ApplyPalette();
}

std::array<QLineSeries*, 4> StripChart::AllLines() const {
    return {lines_[0], lines_[1], upper_, lower_};
}

void StripChart::Restart(const QString& symbol, const QString& unit) {
    symbol_ = symbol;
    unit_ = unit;
    haveScale_ = false;
    for (QLineSeries* s : AllLines()) {
        s->clear();
    }
    NameValueAxis();
}

void StripChart::SetToneNames(const QString& first, const QString& second) {
    if (lines_[0]->name() != first || lines_[1]->name() != second) {
        lines_[0]->setName(first);
        lines_[1]->setName(second);
    }
}

void StripChart::Add(int tone, double seconds, double value, double uncertainty) {
    if (tone < 0 || tone >= kTones || !std::isfinite(value)) {
        return;
    }
    if (!haveScale_) {
        // The prefix that suits the first value; later ones share it.
        prefixExponent_ = EngineeringExponent(value);
        scale_ = std::pow(10.0, -prefixExponent_);
        haveScale_ = true;
        NameValueAxis();
    }
    // Each series would redraw itself on every point; they are all redrawn at once when the
    // time axis moves (ScrollTo).
    const QSignalBlocker quiet(lines_[tone]);
    lines_[tone]->append(seconds, value * scale_);
    if (tone == kBandTone) {
        const double u = std::isfinite(uncertainty) ? uncertainty : 0.0;
        const QSignalBlocker quietUpper(upper_), quietLower(lower_);
        upper_->append(seconds, (value + u) * scale_);
        lower_->append(seconds, (value - u) * scale_);
    }
    pending_ = true;
}

void StripChart::ScrollTo(double seconds) {
    const double start = std::max(0.0, seconds - kSpanSeconds);
    for (QLineSeries* s : AllLines()) {
        int old = 0;
        const int count = s->count();
        while (old < count && s->at(old).x() < start) {
            ++old;
        }
        if (old == count && count > 0) {
            s->clear();  // a series left empty is redrawn only when told so
        } else if (old > 0) {
            const QSignalBlocker quiet(s);
            s->removePoints(0, old);
            pending_ = true;
        }
    }
    const bool valuesMoved = FitValueAxis();
    const bool timeMoved = timeAxis_->min() != start;
    if (timeMoved) {
        timeAxis_->setRange(start, start + kSpanSeconds);
    }
    if (pending_ && !timeMoved && !valuesMoved) {
        // Nothing moved that would redraw the series: each redraws itself.
        for (QLineSeries* s : AllLines()) {
            s->replace(s->points());
        }
    }
    pending_ = false;
}

int StripChart::PointCount(int tone) const {
    return tone >= 0 && tone < kTones ? lines_[tone]->count() : 0;
}

bool StripChart::FitValueAxis() {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const QLineSeries* s : AllLines()) {
        const int n = s->count();
        for (int i = 0; i < n; ++i) {
            low = std::min(low, s->at(i).y());
            high = std::max(high, s->at(i).y());
        }
    }
    if (!(low <= high)) {
        return false;  // nothing plotted: the axis keeps its range
    }
    const double shownLow = valueAxis_->min();
    const double shownHigh = valueAxis_->max();
    const bool inside = low >= shownLow && high <= shownHigh;
    if (inside && (high - low) >= kLeastFill * (shownHigh - shownLow)) {
        return false;  // a steady axis: no relabelling on every block
    }
    double span = high - low;
    if (!(span > 0.0)) {
        span = std::max(std::fabs(high) * 1e-4, 1e-12);
    }
    const double step = NiceStep(span / kValueTicks);
    double from = std::floor(low / step) * step;
    double to = std::ceil(high / step) * step;
    if (to - from < 2.0 * step) {
        from -= step;
        to += step;
    }
    valueAxis_->setTickAnchor(from);
    valueAxis_->setTickInterval(step);
    // A hair above the last tick, so that rounding cannot drop its label.
    valueAxis_->setRange(from, to + step * 1e-9);
    return true;
}

void StripChart::NameValueAxis() {
    const QString unit = QString::fromStdString(SiPrefix(haveScale_ ? prefixExponent_ : 0)) + unit_;
    valueAxis_->setTitleText(unit.isEmpty() ? symbol_
                                            : QStringLiteral("%1 (%2)").arg(symbol_, unit));
}

void StripChart::changeEvent(QEvent* event) {
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        ApplyPalette();
    }
}

void StripChart::ApplyPalette() {
    const QPalette p = palette();
    const bool dark = p.color(QPalette::Window).lightness() < 128;
    QChart* c = chart();
    c->setBackgroundBrush(p.color(QPalette::Window));
    c->setBackgroundPen(Qt::NoPen);
    c->setPlotAreaBackgroundBrush(p.color(QPalette::Base));
    c->setPlotAreaBackgroundVisible(true);
    c->legend()->setLabelColor(p.color(QPalette::WindowText));
    c->legend()->setFont(font());
    // Opaque cosmetic pens: the painter draws them without stroking a path first.
    const QColor text = p.color(QPalette::WindowText);
    const QColor ground = p.color(QPalette::Base);
    QColor grid;
    grid.setRgbF(0.85f * ground.redF() + 0.15f * text.redF(),
                 0.85f * ground.greenF() + 0.15f * text.greenF(),
                 0.85f * ground.blueF() + 0.15f * text.blueF());
    QPen gridPen(grid, 1.0);
    gridPen.setCosmetic(true);
    QPen axisPen(p.color(QPalette::Mid), 1.0);
    axisPen.setCosmetic(true);
    for (QValueAxis* axis : {timeAxis_, valueAxis_}) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setLinePen(axisPen);
        axis->setGridLinePen(gridPen);
        axis->setLabelsFont(font());
        QFont title = font();
        title.setBold(false);
        axis->setTitleFont(title);
    }
    // One pixel at 100 % (the painter's fast path), two at 200 %.
    for (int i = 0; i < kTones; ++i) {
        lines_[i]->setPen(QPen(ToneColour(i, dark), 1.0));
    }
    QColor fill = ToneColour(kBandTone, dark);
    fill.setAlpha(kBandAlpha);
    band_->setBrush(fill);
    band_->setPen(Qt::NoPen);
}
