#pragma once

#include <QApplication>

// The program: the Qt application, the settings store, the audio stream and the main dialog,
// run modally once. `qx --demo [DEVICE]` runs the dialog on the modelled sound card; `--readout`
// opens the precision readout beside it, `--sweep` the impedance sweep window.
class CLcrApp {
  public:
    // Creates the application object named "qx" and routes user messages to message boxes.
    // Main thread, once.
    CLcrApp(int& argc, char** argv);

    // Reads the arguments, builds the store, the stream and the dialog, runs the dialog until
    // OK or Cancel and returns the exit status. Main thread.
    int InitInstance();

  private:
    QApplication app_;
};
