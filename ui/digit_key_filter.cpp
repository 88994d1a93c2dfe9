/*
 * Swallows key presses whose text begins with a printable character other than 0 to 9, unless Ctrl
 * or Alt is held; every other event goes to QObject's default handling.
 */
#include "ui/digit_key_filter.h"

#include <QKeyEvent>

bool DigitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool command = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
        const bool digit = !text.isEmpty() && text.at(0) >= u'0' && text.at(0) <= u'9';
        // Keys with no text, such as arrows and Backspace, and control characters pass through.
        if (!command && !text.isEmpty() && text.at(0).isPrint() && !digit) {
            return true;  // a typed character other than a digit: swallowed
        }
    }
    return QObject::eventFilter(watched, event);
}
