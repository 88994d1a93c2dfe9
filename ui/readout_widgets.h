#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "engine/part_reading.h"

class QComboBox;
class QLabel;
class QPalette;
class QPushButton;
class QWidget;

// Small pieces that the precision readout's panels share. UI thread, all of them.

// A label that names `field` and moves the focus to it with its mnemonic.
QLabel* BuddyLabel(const QString& text, QWidget* field, QWidget* parent);
// A push button that Enter in a text field never presses.
QPushButton* PlainButton(const QString& text, const char* name, QWidget* parent);
QComboBox* NamedCombo(const char* name, const QStringList& items, QWidget* parent);
QLabel* NamedLabel(const char* name, QWidget* parent);

// How a status text reads: plain, good (settled, ok), caution (settling), warning.
enum class Shade { Normal, Good, Caution, Warning };
// The text colour of a shade that reads on `palette`'s window colour, light or dark.
QColor ShadeColour(const QPalette& palette, Shade shade);
// Colours `label`'s text; a label keeps its shade across palette changes only when told again
// (`force`), since an unchanged shade costs nothing.
void SetShade(QLabel* label, Shade shade, bool force = false);
// Tells every shaded label under `root` its shade again, after a palette change.
void RefreshShades(QWidget* root);

// "1 block", "3 blocks".
QString CountedText(std::int64_t n, const char* one, const char* many);
// A value as a user types it back: "10 mH", "4.7 kΩ", "100 nF".
QString QuantityText(double value, Quantity kind);
