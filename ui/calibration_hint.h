#pragma once

#include "run/calibration_step.h"

// What the readout tells the user to do at each step of open, short, load and device.

// The hint line for a step, in the main dialog's words for its modes (UTF-8). Any thread.
const char* StepHint(NextStep step);
