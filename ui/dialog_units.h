#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Converts dialog-template units to pixels for one font: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height.
class DialogUnits {
  public:
    // Measures the font. UI thread.
    explicit DialogUnits(const QFont& font);

    // Pixels for x horizontal units, rounded to nearest. Any thread.
    int X(int units) const;
    // Pixels for y vertical units, rounded to nearest. Any thread.
    int Y(int units) const;
    // Pixel rectangle of a template rectangle. Any thread.
    QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }
    // Pixel size of a template size. Any thread.
    QSize Size(int w, int h) const { return {X(w), Y(h)}; }

    // The font's average character width, pixels. Any thread.
    int BaseX() const { return baseX_; }
    // The font's character height, pixels. Any thread.
    int BaseY() const { return baseY_; }

  private:
    int baseX_;  // average character width, pixels
    int baseY_;  // character height, pixels
};
