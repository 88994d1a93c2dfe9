/*
 * Chooses the grid lines and labels of the impedance plot's axes, and the text written at labelled
 * lines. Both tick functions widen the caller's range in place, so the plot must be scaled to the
 * low and high they leave behind.
 */
#include "plot/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::vector<AxisTick> LogTicks(double& low, double& high) {
    // The small offsets keep exact powers of ten in their own decade. Example: 20 .. 20000 gives
    // decades 1 and 5 and ends 20 and 20000. Four decades count as wide, so only 100, 1000, 10000
    // and the two ends get labels.
    const double firstDecade = std::floor(std::log10(low) + 1e-9);
    double lastDecade = std::ceil(std::log10(high) - 1e-9);
    if (lastDecade <= firstDecade) {
        lastDecade = firstDecade + 1.0;
    }
    // Whole 1-2-5 steps around the values, so the ends are labelled.
    const double steps[] = {1.0, 2.0, 5.0, 10.0};
    double lowEnd = std::pow(10.0, firstDecade);
    for (const double s : steps) {
        if (s * std::pow(10.0, firstDecade) <= low * (1.0 + 1e-9)) {
            lowEnd = s * std::pow(10.0, firstDecade);
        }
    }
    double highEnd = std::pow(10.0, lastDecade);
    for (const double s : steps) {
        // The candidates run 1, 2, 5 and 10 times the decade below the last one. The first
        // candidate that reaches `high` becomes the end.
        const double candidate = s * std::pow(10.0, lastDecade - 1.0);
        if (candidate >= high * (1.0 - 1e-9)) {
            highEnd = candidate;
            break;
        }
    }
    low = lowEnd;
    high = highEnd;
    const bool wide = lastDecade - firstDecade > 3.0;
    std::vector<AxisTick> ticks;
    for (double decade = firstDecade; decade < lastDecade + 0.5; decade += 1.0) {
        for (int m = 1; m <= 9; ++m) {
            const double value = m * std::pow(10.0, decade);
            if (value < low * (1.0 - 1e-9) || value > high * (1.0 + 1e-9)) {
                continue;
            }
            ticks.push_back({value, m == 1 || (!wide && (m == 2 || m == 5))});
        }
    }
    // The ends are 1-2-5 values: name them, so a sweep's range reads off the axis.
    if (!ticks.empty()) {
        ticks.front().labelled = true;
        ticks.back().labelled = true;
    }
    return ticks;
}

std::vector<AxisTick> PhaseTicks(double& low, double& high) {
    // A flat phase counts as a span of 1, which picks steps of 15. Example: -80 .. 10 spans 90, so
    // the step is 30 and the axis runs -90 .. 30 with five labelled lines.
    const double span = std::max(high - low, 1.0);
    const double step = span <= 45.0 ? 15.0 : span <= 120.0 ? 30.0 : span <= 240.0 ? 45.0 : 90.0;
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    // At least two steps are kept, so every phase axis has three or more lines.
    if (high - low < 2.0 * step) {
        high = low + 2.0 * step;
    }
    std::vector<AxisTick> ticks;
    for (double value = low; value <= high + 1e-9; value += step) {
        ticks.push_back({value, true});
    }
    return ticks;
}

const char* EngineeringLabel(double value, char* text, int size) {
    const auto n = static_cast<std::size_t>(std::max(size, 1));
    if (value >= 1e6) {
        std::snprintf(text, n, "%gM", value / 1e6);
    } else if (value >= 1e3) {
        std::snprintf(text, n, "%gk", value / 1e3);
    } else {
        std::snprintf(text, n, "%g", value);
    }
    return text;
}
