/*
 * Writes a sweep as ZMA curve text, one row per point into the body.
 */
#include "writers/zma_format.h"

#include <cstdio>

#include "writers/text_format.h"

SweepText ZmaSweep(const SweepReport& report, Charset charset, bool curveAlone) {
    SweepText out;
    char row[256];
    for (const SweepPoint& p : *report.points) {
        std::snprintf(row, sizeof row, "%.6g %.6g %.4f\n", p.frequency, p.Magnitude(),
                      p.PhaseDegrees());
        out.body += row;
    }
    // Without a speaker there is no sheet, so the aside stays empty even when curveAlone is false.
    if (report.speaker != nullptr && !curveAlone) {
        out.aside = TextSheet(report, charset);
    }
    return out;
}
