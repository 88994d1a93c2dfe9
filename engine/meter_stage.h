#pragma once

// The stages of a two-tone measurement, in the order the user wires them.
enum class MeterStage {
    Open,    // leads open, "Calibrating open"
    Short,   // leads shorted, "Calibrating short"
    Load,    // leads on the known resistor: the vector method's load step
    Device,  // the device, in the measuring mode
};
