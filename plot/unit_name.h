#pragma once

#include <QString>

#include "engine/unit_text.h"

// The unit as the windows and plots show it (UTF-8: Ω, °, Hz, dBFS). Any thread.
inline QString UnitName(Unit unit) {
    return QString::fromUtf8(UnitText(unit, Charset::Utf8));
}
