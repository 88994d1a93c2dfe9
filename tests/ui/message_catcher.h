#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

// A message box as the user saw it.
struct CaughtMessage {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    bool modal = false;
    int buttonCount = 0;
};

// Answers every modal message box that opens while it exists: records it and presses OK.
class MessageCatcher : public QObject {
  public:
    MessageCatcher();

    // The boxes seen so far, oldest first; the list is emptied.
    QList<CaughtMessage> Take();

  private:
    void Poll();

    QTimer timer_;
    QList<CaughtMessage> seen_;
};
