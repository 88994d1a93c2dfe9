#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace {

// Rounded a * b / c for small non-negative b and positive c.
int ScaleRounded(int a, int b, int c) {
    const long long n = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(n >= 0 ? (n + half) / c : (n - half) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average over both alphabets, rounded to nearest, as dialog templates measure it.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(letters);
    baseX_ = (width / 26 + 1) / 2;
    baseY_ = metrics.height();
    if (baseX_ < 1) {
        baseX_ = 1;
    }
    if (baseY_ < 1) {
        baseY_ = 1;
    }
}

int DialogUnits::X(int units) const {
    return ScaleRounded(units, baseX_, 4);
}

int DialogUnits::Y(int units) const {
    return ScaleRounded(units, baseY_, 8);
}
