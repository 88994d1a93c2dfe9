#pragma once

#include <mutex>

// The seven values of the main dialog's edit fields, in data-exchange order. The dialog owns
// the record; the analysis writes resistance, inductance, capacitance and errValue under `lock`.
struct DisplayValues {
    double seriesResistance = 0.0;  // ohm
    double resistance = 0.0;        // ohm
    double inductance = 0.0;        // millihenry
    double firstFrequency = 0.0;    // Hz
    double secondFrequency = 0.0;   // Hz
    double capacitance = 0.0;       // microfarad
    double errValue = 0.0;
    mutable std::mutex lock;
};

// The dialog side of the display link: told after every analysed block that new results wait.
class RefreshTarget {
  public:
    virtual ~RefreshTarget() = default;
    // Asks for the fields to be refreshed; called on the audio thread, must post and never wait.
    virtual void RequestRefresh() = 0;
};
