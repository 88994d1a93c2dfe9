/*
 * Shows the engine's user messages as Qt message boxes. InstallQtMessageSink hands ShowBox to the
 * engine, SetMessageOwner fills the shared owner that warning boxes take as parent, and
 * ShowWarning goes through the same engine path.
 */
#include "ui/qt_message_sink.h"

#include <QMessageBox>
#include <QPointer>
#include <string>

#include "engine/message_sink.h"

namespace {

QPointer<QWidget>& Owner() {
    // A QPointer, so an owner that has been destroyed reads as null and the warning opens without
    // an owner.
    static QPointer<QWidget> owner;
    return owner;
}

void ShowBox(MessageStyle style, const std::string& caption, const std::string& text) {
    const bool warning = style == MessageStyle::Warning;
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    warning ? Owner().data() : nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

void InstallQtMessageSink() {
    SetMessageSink(ShowBox);
}

void SetMessageOwner(QWidget* owner) {
    Owner() = owner;
}

void ShowWarning(const QString& text) {
    ShowMessage(MessageStyle::Warning, kApplicationName, text.toStdString());
}
