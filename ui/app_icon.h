#pragma once

#include <QIcon>
#include <QPainter>

// Draws the QX mark, two black capitals outlined in white on a transparent ground, into the
// logical square (0, 0)-(size, size); below 24 pixels a simplified, heavier drawing. Thread
// that owns the painter.
void DrawQxIcon(QPainter& painter, int size);

// The application icon, with images at 16 and 32 pixels and larger sizes for high-density
// screens. UI thread.
QIcon QxIcon();
