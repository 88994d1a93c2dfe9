#pragma once

#include <QString>

// Writes v as "%.*g" with precision 15 does, with at least three exponent digits ("1e-005").
// Any thread.
QString FormatFieldNumber(double v);

// Reads a field's text the way the data exchange does: the first 31 characters, leading spaces
// and tabs skipped, strtod, only spaces and tabs after the number; a result of 0 passes only
// when the number starts with '0'. False when the text fails. Any thread.
bool ParseFieldNumber(const QString& text, double& value);
