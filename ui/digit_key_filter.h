#pragma once

#include <QObject>

// Lets only digits through from the keyboard into an edit field; editing keys, shortcuts and
// pasted text pass unchanged.
class DigitKeyFilter : public QObject {
  public:
    // Creates the filter; install it on the field with installEventFilter. UI thread.
    explicit DigitKeyFilter(QObject* parent = nullptr) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
