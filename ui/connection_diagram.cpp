#include "ui/connection_diagram.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>
#include <QString>
#include <array>

namespace {

// A label: its columns, the row its letters stand on, and how it sits between the columns.
struct DiagramLabel {
    const char* text;
    int left, right;  // first and last pixel column
    int baseline;     // the row below the letters' feet
    Qt::Alignment alignment;
};

const std::array<DiagramLabel, 5> kLabels{{
    {"Your Piece here ( L or C or R )", 89, 235, 16, Qt::AlignHCenter},
    {"From soundcard Out", 7, 104, 52, Qt::AlignHCenter},
    {"To soundcard In Left", 156, 254, 80, Qt::AlignLeft},
    {"To soundcard In Right", 156, 258, 52, Qt::AlignLeft},
    {"R serial", 107, 141, 95, Qt::AlignRight},
}};

constexpr qreal kTerminalRadius = 2.5;  // outer radius of an open terminal, pixels
constexpr qreal kDotRadius = 2.5;       // junction dot

// One-pixel wires as filled pixel rows and columns, ends included.
void HorizontalWire(QPainter& p, int x1, int x2, int y) {
    p.fillRect(QRectF(x1, y, x2 - x1 + 1, 1), Qt::black);
}

void VerticalWire(QPainter& p, int x, int y1, int y2) {
    p.fillRect(QRectF(x, y1, 1, y2 - y1 + 1), Qt::black);
}

// Centre of pixel (x, y).
QPointF PixelCentre(int x, int y) {
    return {x + 0.5, y + 0.5};
}

void Terminal(QPainter& p, int x, int y) {
    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(PixelCentre(x, y), kTerminalRadius - 0.5, kTerminalRadius - 0.5);
}

void Junction(QPainter& p, int x, int y) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(PixelCentre(x, y), kDotRadius, kDotRadius);
}

// The largest pixel size, at most 11, at which every label fits its box.
int LabelPixelSize(const QFont& base) {
    for (int size = 11; size > 6; --size) {
        QFont font = base;
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (const DiagramLabel& label : kLabels) {
            const int room = label.right - label.left + 1;
            if (metrics.horizontalAdvance(QString::fromLatin1(label.text)) > room + 2) {
                fits = false;
            }
        }
        if (fits) {
            return size;
        }
    }
    return 7;
}

}  // namespace

void DrawConnectionDiagram(QPainter& p) {
    p.save();
    p.fillRect(QRect(QPoint(0, 0), kDiagramSize), Qt::white);

    // Component terminals and their leads down to the wire row.
    VerticalWire(p, 121, 30, 58);
    VerticalWire(p, 137, 30, 58);

    // Output terminal to the left lead, with the junction that feeds the left input.
    HorizontalWire(p, 64, 121, 58);
    // Right lead to the right-input terminal.
    HorizontalWire(p, 137, 193, 58);

    // Left-input wire: down from the junction, then right, hopping over the R serial wire.
    VerticalWire(p, 110, 58, 69);
    HorizontalWire(p, 110, 145, 69);
    HorizontalWire(p, 152, 193, 69);

    // R serial wire from its junction down to the resistor, then on to ground.
    VerticalWire(p, 148, 58, 83);
    VerticalWire(p, 148, 98, 108);
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(146, 83, 5, 1), Qt::black);
    p.fillRect(QRectF(146, 98, 5, 1), Qt::black);
    p.fillRect(QRectF(146, 83, 1, 16), Qt::black);
    p.fillRect(QRectF(150, 83, 1, 16), Qt::black);

    // Ground: three bars, 11, 7 and 3 pixels wide.
    HorizontalWire(p, 143, 153, 109);
    HorizontalWire(p, 145, 151, 111);
    HorizontalWire(p, 147, 149, 113);

    p.setRenderHint(QPainter::Antialiasing, true);
    Terminal(p, 121, 27);
    Terminal(p, 137, 27);
    Terminal(p, 61, 58);
    Terminal(p, 196, 58);
    Terminal(p, 196, 69);
    Junction(p, 110, 58);
    Junction(p, 148, 58);

    // The hop: half an ellipse 7 pixels wide, 2 pixels high, over column 148.
    QPainterPath hop;
    hop.moveTo(145.5, 69.5);
    hop.arcTo(QRectF(145.5, 67.5, 6.0, 4.0), 180.0, -180.0);
    p.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hop);

    QFont font = p.font();
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(LabelPixelSize(font));
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics metrics(font);
    for (const DiagramLabel& label : kLabels) {
        const QString text = QString::fromLatin1(label.text);
        const int room = label.right - label.left + 1;
        const int spare = room - metrics.horizontalAdvance(text);
        int x = label.left;
        if (label.alignment == Qt::AlignHCenter) {
            x += spare / 2;
        } else if (label.alignment == Qt::AlignRight) {
            x += spare;
        }
        p.drawText(QPoint(x, label.baseline), text);
    }
    p.restore();
}

ConnectionDiagram::ConnectionDiagram(QWidget* parent) : QWidget(parent) {
    setFixedSize(kDiagramSize);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ConnectionDiagram::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    DrawConnectionDiagram(painter);
}
