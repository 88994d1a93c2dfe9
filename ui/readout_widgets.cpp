/*
 * Builders for the readout's widgets, plus a shading scheme for labels. SetShade records a label's
 * Shade in a dynamic property and recolours its text from the parent's palette. RefreshShades
 * reapplies every recorded shade under a widget, so the shades are worked out again against the
 * current palette.
 */
#include "ui/readout_widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "engine/measured_text.h"

namespace {

const char* const kShadeProperty = "readoutShade";

}  // namespace

QLabel* BuddyLabel(const QString& text, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

QPushButton* PlainButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Auto-default is off, so the button does not become the dialog's default when it takes focus.
    b->setAutoDefault(false);
    return b;
}

QComboBox* NamedCombo(const char* name, const QStringList& items, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    return c;
}

QLabel* NamedLabel(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QColor ShadeColour(const QPalette& palette, Shade shade) {
    // A window colour with lightness below 128 counts as a dark palette and picks the lighter
    // variant of each shade.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    switch (shade) {
        case Shade::Good:
            return dark ? QColor(0x7e, 0xe7, 0x87) : QColor(0x1b, 0x7f, 0x3b);
        case Shade::Caution:
            return dark ? QColor(0xf0, 0xc6, 0x74) : QColor(0x9a, 0x67, 0x00);
        case Shade::Warning:
            return dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20);
        case Shade::Normal:
            break;
    }
    return palette.color(QPalette::WindowText);
}

void SetShade(QLabel* label, Shade shade, bool force) {
    const QVariant was = label->property(kShadeProperty);
    if (!force && was.isValid() && was.toInt() == static_cast<int>(shade)) {
        return;  // a palette change costs a repaint and a relayout
    }
    label->setProperty(kShadeProperty, static_cast<int>(shade));
    const QWidget* parent = label->parentWidget();
    // Starts from the parent's palette rather than the label's own, so only the text colour
    // differs from the parent.
    QPalette p = parent != nullptr ? parent->palette() : label->palette();
    p.setColor(QPalette::WindowText, ShadeColour(p, shade));
    label->setPalette(p);
}

void RefreshShades(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QVariant shade = label->property(kShadeProperty);
        if (shade.isValid()) {
            // Forced, because the stored shade equals the one being set and would otherwise be
            // skipped.
            SetShade(label, static_cast<Shade>(shade.toInt()), true);
        }
    }
}

QString CountedText(std::int64_t n, const char* one, const char* many) {
    // Picks the word by count: 1 takes `one`, and 0 or 2 take `many`.
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString QuantityText(double value, Quantity kind) {
    // The value is divided by 10 to that exponent. If the exponent for 0.0047 is -3, the text is
    // 4.7 followed by SiPrefix(-3) and the unit.
    const int exponent = EngineeringExponent(value);
    return QStringLiteral("%1 %2%3").arg(QString::number(value / std::pow(10.0, exponent), 'g', 9),
                                         QString::fromStdString(SiPrefix(exponent)),
                                         QString::fromStdString(QuantityUnit(kind)));
}
