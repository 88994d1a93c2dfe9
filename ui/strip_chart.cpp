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

#include "ui/measured_text.h"

namespace {

// The band's opacity over the plot's ground.
constexpr int kBandAlpha = 70;
// Empty room above and below the plotted values, as a share of their range.
constexpr double kValueMargin = 0.08;

QColor ToneColour(int tone, bool dark) {
    if (tone == 0) {
        return dark ? QColor(0x5c, 0xa8, 0xff) : QColor(0x1f, 0x5f, 0xbf);
    }
    return dark ? QColor(0xff, 0xa6, 0x4d) : QColor(0xc0, 0x5a, 0x00);
}

}  // namespace

StripChart::StripChart(QWidget* parent) : QChartView(parent) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);

    timeAxis_ = new QValueAxis(chart);
    timeAxis_->setTitleText(tr("Time since Start (s)"));
    timeAxis_->setLabelFormat(QStringLiteral("%.0f"));
    timeAxis_->setRange(0.0, kSpanSeconds);
    timeAxis_->setTickCount(7);
    valueAxis_ = new QValueAxis(chart);
    valueAxis_->setLabelFormat(QStringLiteral("%.6g"));
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(valueAxis_, Qt::AlignLeft);

    // Bands first, so that every line is drawn over both bands.
    for (ToneSeries& t : tones_) {
        t.upper = new QLineSeries(chart);
        t.lower = new QLineSeries(chart);
        t.band = new QAreaSeries(t.upper, t.lower);
        chart->addSeries(t.band);
        t.band->attachAxis(timeAxis_);
        t.band->attachAxis(valueAxis_);
    }
    for (ToneSeries& t : tones_) {
        t.value = new QLineSeries(chart);
        chart->addSeries(t.value);
        t.value->attachAxis(timeAxis_);
        t.value->attachAxis(valueAxis_);
    }
    // The band needs no entry of its own: it wears its line's colour.
    for (ToneSeries& t : tones_) {
        for (QLegendMarker* marker : chart->legend()->markers(t.band)) {
            marker->setVisible(false);
        }
    }
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::NoFocus);
    SetToneNames(tr("first tone"), tr("second tone"));
    NameValueAxis();
    ApplyPalette();
}

void StripChart::Restart(const QString& symbol, const QString& unit) {
    symbol_ = symbol;
    unit_ = unit;
    haveScale_ = false;
    for (ToneSeries& t : tones_) {
        t.value->clear();
        t.upper->clear();
        t.lower->clear();
    }
    NameValueAxis();
}

void StripChart::SetToneNames(const QString& first, const QString& second) {
    tones_[0].value->setName(first);
    tones_[1].value->setName(second);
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
    const double u = std::isfinite(uncertainty) ? uncertainty : 0.0;
    ToneSeries& t = tones_[tone];
    t.value->append(seconds, value * scale_);
    t.upper->append(seconds, (value + u) * scale_);
    t.lower->append(seconds, (value - u) * scale_);
}

void StripChart::ScrollTo(double seconds) {
    const double start = std::max(0.0, seconds - kSpanSeconds);
    for (ToneSeries& t : tones_) {
        int old = 0;
        const int count = t.value->count();
        while (old < count && t.value->at(old).x() < start) {
            ++old;
        }
        if (old > 0) {
            t.value->removePoints(0, old);
            t.upper->removePoints(0, old);
            t.lower->removePoints(0, old);
        }
    }
    timeAxis_->setRange(start, start + kSpanSeconds);
    FitValueAxis();
}

int StripChart::PointCount(int tone) const {
    return tone >= 0 && tone < kTones ? tones_[tone].value->count() : 0;
}

void StripChart::FitValueAxis() {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const ToneSeries& t : tones_) {
        const int n = t.value->count();
        for (int i = 0; i < n; ++i) {
            low = std::min(low, t.lower->at(i).y());
            high = std::max(high, t.upper->at(i).y());
        }
    }
    if (!(low <= high)) {
        return;  // nothing plotted: the axis keeps its range
    }
    double margin = (high - low) * kValueMargin;
    if (!(margin > 0.0)) {
        margin = std::max(std::fabs(high) * 1e-3, 1e-12);
    }
    valueAxis_->setRange(low - margin, high + margin);
    valueAxis_->applyNiceNumbers();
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
    QColor grid = p.color(QPalette::WindowText);
    grid.setAlpha(40);
    for (QValueAxis* axis : {timeAxis_, valueAxis_}) {
        axis->setLabelsColor(p.color(QPalette::WindowText));
        axis->setTitleBrush(p.color(QPalette::WindowText));
        axis->setLinePenColor(p.color(QPalette::Mid));
        axis->setGridLineColor(grid);
        axis->setLabelsFont(font());
        QFont title = font();
        title.setBold(false);
        axis->setTitleFont(title);
    }
    for (int i = 0; i < kTones; ++i) {
        const QColor line = ToneColour(i, dark);
        QPen pen(line);
        pen.setWidthF(1.5);
        tones_[i].value->setPen(pen);
        QColor fill = line;
        fill.setAlpha(kBandAlpha);
        tones_[i].band->setBrush(fill);
        tones_[i].band->setPen(Qt::NoPen);
    }
}
