#pragma once

#include <QWidget>

// The caption of every message box raised for the main dialog: the executable's name.
inline constexpr const char* kApplicationName = "qx";

// Routes the engine's user messages to Qt message boxes: a warning becomes a modal box owned by
// the main window (see SetMessageOwner) with a warning icon and one OK button; a plain message
// becomes a box without icon or owner. UI thread, after the QApplication exists.
void InstallQtMessageSink();

// Names the window that owns warning boxes (null: none). UI thread.
void SetMessageOwner(QWidget* owner);

// Shows a warning captioned with the application's name, owned by the main window, and returns
// when the user has closed it. UI thread.
void ShowWarning(const QString& text);
