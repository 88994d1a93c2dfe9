#pragma once

#include <QDialog>

// The About box: a short notice and the connection diagram, closed with OK, Enter or Esc.
class CAboutDialog : public QDialog {
    Q_OBJECT

  public:
    // Builds the box from its fixed layout; shown modally over `owner`. UI thread.
    explicit CAboutDialog(QWidget* owner = nullptr);
};
