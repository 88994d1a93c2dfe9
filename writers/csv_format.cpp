/*
 * Turns a sweep report into CSV text: one row per point at seven significant digits, then, unless
 * only the curve is wanted, a parameter table at six digits. Non-finite numbers become empty
 * cells, so every row keeps its column count. The charset argument is not read.
 */
#include "writers/csv_format.h"

#include <cmath>
#include <cstdio>

namespace {

// A curve's number at kCsvCurveDigits; empty when not finite, as "inf" and "nan" are no CSV
// numbers.
std::string CurveCell(double value) {
    if (!std::isfinite(value)) {
        return {};
    }
    char text[32];
    // %.*g takes the digit count from the argument: 0.0123456789 gives 0.01234568.
    std::snprintf(text, sizeof text, "%.*g", kCsvCurveDigits, value);
    return text;
}

std::string ParameterCell(double value) {
    return std::isfinite(value) ? SixDigits(value) : std::string();
}

}  // namespace

SweepText CsvSweep(const SweepReport& report, Charset, bool curveAlone) {
    std::string text =
        "frequency_hz,impedance_ohm,phase_deg,resistance_ohm,reactance_ohm,uncertainty_ohm,"
        "expanded_uncertainty_ohm\n";
    for (const SweepPoint& p : *report.points) {
        text += CurveCell(p.frequency) + "," + CurveCell(p.Magnitude()) + "," +
                CurveCell(p.PhaseDegrees()) + "," + CurveCell(p.z.real()) + "," +
                CurveCell(p.z.imag()) + "," + CurveCell(p.uncertainty) + "," +
                CurveCell(p.expanded) + "\n";
    }
    const std::vector<Parameter> parameters = ParametersOf(report);
    // The blank line separates the two tables; a report without parameters ends after the points.
    if (!parameters.empty() && !curveAlone) {
        text += "\nparameter,value,uncertainty,unit\n";
        for (const Parameter& q : parameters) {
            text += std::string(q.key) + "," + ParameterCell(q.value) + "," +
                    ParameterCell(q.sigma) + "," + q.unit + "\n";
        }
    }
    return {text, {}};
}
