#pragma once

#include "cli/measurement_options.h"

// R serial, the frequencies and the channel swap as the meter's dialog stored them, read
// without creating or changing the settings file. A value that is missing (or the whole file)
// gives the meter's default: 100 ohm, 100 Hz, 500 Hz, no swap. Main thread.
MeasurementParameters LoadStoredParameters();
