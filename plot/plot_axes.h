#pragma once

#include <vector>

// Where an axis of the impedance plot puts its grid lines and what it writes at them.
struct AxisTick {
    double value = 0.0;
    bool labelled = false;  // a major line with its value written beside it
};

// A log axis from `low` to `high` (both above 0) widened to whole 1-2-5 steps: lines at 1..9
// per decade, labels at 1, 2 and 5 (1 alone when the axis spans more than three decades) and
// at both ends.
// Sets `low` and `high` to the widened ends. Any thread.
std::vector<AxisTick> LogTicks(double& low, double& high);

// A linear axis widened to a whole number of steps of 15, 30, 45 or 90 (degrees), every line
// labelled; at least -90 .. 90 wide unless the values span less than 30. Any thread.
std::vector<AxisTick> PhaseTicks(double& low, double& high);

// A value for an axis label: 20, 500, 1k, 2k, 20k; 0.5, 0.02. Any thread.
const char* EngineeringLabel(double value, char* text, int size);
