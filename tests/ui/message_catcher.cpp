/*
 * Polls the active modal widget every 5 ms from construction on. Each visible message box is
 * recorded and then closed with its OK button, or rejected when it has none. Take hands over the
 * recorded boxes and empties the list.
 */
#include "tests/ui/message_catcher.h"

#include <QAbstractButton>
#include <QApplication>

MessageCatcher::MessageCatcher() {
    connect(&timer_, &QTimer::timeout, this, &MessageCatcher::Poll);
    timer_.start(5);
}

QList<CaughtMessage> MessageCatcher::Take() {
    QList<CaughtMessage> taken;
    taken.swap(seen_);
    return taken;
}

void MessageCatcher::Poll() {
    // Each tick handles at most one box.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
        return;
    }
    CaughtMessage m;
    m.caption = box->windowTitle();
    m.text = box->text();
    m.icon = box->icon();
    m.owner = box->parentWidget();
    m.modal = box->isModal();
    m.buttonCount = static_cast<int>(box->buttons().size());
    seen_.append(m);
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (ok != nullptr) {
        ok->click();
    } else {
        box->reject();
    }
}
