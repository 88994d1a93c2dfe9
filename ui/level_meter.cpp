/*
 * Draws one input's level as a horizontal bar. SetLevels stores a peak and an RMS level and Clear
 * blanks the bar; both only schedule a repaint with update(). paintEvent then maps levels to pixel
 * offsets through Position, draws the ticks and the shaded overload zone, and, while a level is
 * shown, fills the RMS span and draws the peak mark.
 */
#include "ui/level_meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Where a level falls across `width` pixels, from the floor at 0 to full scale at `width`.
int Position(double dbfs, int width) {
    // The negated comparison sends NaN and -infinity (silence), as well as anything at or below
    // the floor, to offset 0.
    if (!(dbfs > LevelMeter::kFloorDbfs)) {
        return 0;
    }
    // The scale is linear in dB: -30 dBFS gives 1 - (-30 / -60) = 0.5, and 0 dBFS gives 1. A level
    // above full scale, such as +6 (1.1), is capped at 1.
    const double fraction = std::min(1.0, 1.0 - dbfs / LevelMeter::kFloorDbfs);
    return static_cast<int>(std::lround(fraction * width));
}

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::SetLevels(double peakDbfs, double rmsDbfs) {
    showing_ = true;
    peak_ = peakDbfs;
    rms_ = rmsDbfs;
    update();
}

void LevelMeter::Clear() {
    showing_ = false;
    update();
}

QSize LevelMeter::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 30, fontMetrics().height()};
}

QSize LevelMeter::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 12, fontMetrics().height()};
}

void LevelMeter::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The frame is shrunk by one pixel so that drawRect's outline stays inside the widget, and the
    // inside starts past its top and left lines.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const QRect inside = frame.adjusted(1, 1, 0, 0);
    painter.fillRect(inside, palette().color(QPalette::Base));
    // A tick every 10 dB, the overload zone shaded.
    const QColor tick = palette().color(QPalette::Mid);
    // Ticks fall at -50 to -10; the floor and full scale are the edges.
    for (int db = -50; db < 0; db += 10) {
        const int x = inside.left() + Position(db, inside.width());
        painter.setPen(tick);
        painter.drawLine(x, inside.top(), x, inside.bottom());
    }
    const int overload = inside.left() + Position(kOverloadDbfs, inside.width());
    painter.fillRect(QRect(QPoint(overload, inside.top()), inside.bottomRight()),
                     QColor(255, 0, 0, 40));
    if (showing_) {
        // The peak decides the colour, so the RMS bar also turns red when only the peak reaches -1
        // dBFS.
        const bool hot = peak_ >= kOverloadDbfs;
        const int rms = Position(rms_, inside.width());
        painter.fillRect(QRect(inside.left(), inside.top(), rms, inside.height()),
                         hot ? QColor(Qt::red) : palette().color(QPalette::Highlight));
        if (peak_ > kFloorDbfs) {
            // The mark is 2 pixels wide, starting one pixel left of the peak, and is clamped so
            // that it never starts left of the bar.
            const int x = inside.left() + std::max(0, Position(peak_, inside.width()) - 1);
            painter.fillRect(QRect(x, inside.top(), 2, inside.height()),
                             hot ? QColor(Qt::red) : palette().color(QPalette::Text));
        }
    }
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(frame);
}
