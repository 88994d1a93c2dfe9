#pragma once

#include "engine/part_reading.h"

// Sorting parts against a nominal value. Plain standard C++.

enum class Verdict { None, Pass, Fail };

struct ToleranceResult {
    Verdict verdict = Verdict::None;
    double deviationPercent = 0.0;  // (reading - nominal) / nominal; NaN for a part of another kind
};

// Compares `value` of kind `kind` with a nominal of kind `nominalKind`: PASS within
// +-`tolerancePercent`, FAIL outside it or for a part that reads as another kind; no verdict
// without a positive nominal and tolerance or a finite value. Any thread.
ToleranceResult CheckTolerance(double value, Quantity kind, double nominal, Quantity nominalKind,
                               double tolerancePercent);
