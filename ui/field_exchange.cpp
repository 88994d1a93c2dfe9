/*
 * Moves numbers between line edits and doubles through the number_format helpers. A bad or
 * out-of-range value takes one shared failure path: it warns, focuses the field and selects its
 * text, so the user can retype at once.
 */
#include "ui/field_exchange.h"

#include "ui/number_format.h"
#include "ui/qt_message_sink.h"

namespace {

void FailField(QLineEdit* field, const QString& message) {
    ShowWarning(message);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

}  // namespace

void PutFieldNumber(QLineEdit* field, double value) {
    const QString text = FormatFieldNumber(value);
    if (field->text() != text) {
        field->setText(text);
    }
}

bool TakeFieldNumber(QLineEdit* field, double& value) {
    if (ParseFieldNumber(field->text(), value)) {
        return true;
    }
    FailField(field, QStringLiteral("Please enter a number."));
    return false;
}

bool CheckFieldRange(QLineEdit* field, double value, double minimum, double maximum) {
    // Written as "below or above", so a value that is not a number passes.
    if (!(value < minimum) && !(value > maximum)) {
        return true;
    }
    // The bounds go through FormatFieldNumber, so they read as the fields would show them.
    FailField(field, QStringLiteral("Please enter a number between %1 and %2.")
                         .arg(FormatFieldNumber(minimum), FormatFieldNumber(maximum)));
    return false;
}
