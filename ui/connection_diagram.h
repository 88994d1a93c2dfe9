#pragma once

#include <QPainter>
#include <QSize>
#include <QWidget>

// Size of the connection diagram in logical pixels.
inline constexpr QSize kDiagramSize{270, 123};

// Draws the wiring of sound card, component and R serial, black on white, into the logical
// area (0, 0)-(270, 123). Vector drawing on the pixel grid, so it stays crisp at any device
// pixel ratio. UI thread (or any thread that owns the painter).
void DrawConnectionDiagram(QPainter& painter);

// A fixed-size widget showing the connection diagram.
class ConnectionDiagram : public QWidget {
    Q_OBJECT

  public:
    // Creates the widget at the diagram's size. UI thread.
    explicit ConnectionDiagram(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
