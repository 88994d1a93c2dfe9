#pragma once

#include <QLineEdit>

// Writes a number into an edit field, replacing the text only when it differs, so an unchanged
// field keeps its caret and selection. UI thread.
void PutFieldNumber(QLineEdit* field, double value);

// Reads a number from an edit field. When the text is not a number, shows "Please enter a
// number.", focuses the field with all its text selected and returns false. UI thread.
bool TakeFieldNumber(QLineEdit* field, double& value);

// Checks a number taken from a field against [minimum, maximum]. Outside, shows "Please enter a
// number between MIN and MAX.", focuses the field with all its text selected and returns
// false. UI thread.
bool CheckFieldRange(QLineEdit* field, double value, double minimum, double maximum);
