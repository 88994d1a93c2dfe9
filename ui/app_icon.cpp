#include "ui/app_icon.h"

#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace {

// The letters on a 32-unit grid: the Q as a ring with its tail, the X as two strokes.
QPainterPath Letters32() {
    QPainterPath path;
    path.addEllipse(QRectF(3.0, 5.0, 11.0, 21.0));
    path.moveTo(9.5, 20.5);
    path.lineTo(14.5, 28.0);
    path.moveTo(18.5, 5.5);
    path.lineTo(29.0, 26.0);
    path.moveTo(29.0, 5.5);
    path.lineTo(18.5, 26.0);
    return path;
}

// The simplified letters on a 16-unit grid: a boxy Q and a plain X.
QPainterPath Letters16() {
    QPainterPath path;
    path.addRoundedRect(QRectF(1.5, 2.5, 5.0, 10.0), 2.0, 2.0);
    path.moveTo(4.5, 10.5);
    path.lineTo(7.5, 14.5);
    path.moveTo(9.0, 2.5);
    path.lineTo(14.5, 13.0);
    path.moveTo(14.5, 2.5);
    path.lineTo(9.0, 13.0);
    return path;
}

// Outline in white first, then the black strokes over it.
void StrokeOutlined(QPainter& p, const QPainterPath& path, qreal stroke) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, stroke + 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::black, stroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(path);
}

}  // namespace

void DrawQxIcon(QPainter& p, int size) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (size < 24) {
        p.scale(size / 16.0, size / 16.0);
        StrokeOutlined(p, Letters16(), 2.0);
    } else {
        p.scale(size / 32.0, size / 32.0);
        StrokeOutlined(p, Letters32(), 3.0);
    }
    p.restore();
}

QIcon QxIcon() {
    QIcon icon;
    constexpr std::array<int, 6> kSizes{16, 24, 32, 48, 64, 128};
    for (const int size : kSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DrawQxIcon(painter, size);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
