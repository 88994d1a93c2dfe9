/*
 * Turns a sweep report into text for people: TextSweep writes the point table from TextTable and,
 * when ParametersOf yields values, appends the sheet from TextSheet. The table gives each column
 * fixed decimals taken from the points' uncertainties (ColumnDecimals over DecimalsFor), then pads
 * every cell to the column's widest shown width. The sheet writes each parameter as value ± sigma,
 * with its unit spelled for the charset by SheetUnit, and follows it with the coil models tried
 * and every Vas method after the first. Each call builds its own local strings and shares no
 * state.
 */
#include "writers/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/measured_text.h"

namespace {

// The unit of a sheet row: the windows' spelling where the locale takes UTF-8.
std::string SheetUnit(std::string_view unit, Charset charset) {
    // The ASCII units that have a charset-dependent spelling; any other unit is returned as given.
    static constexpr std::pair<std::string_view, Unit> kNamed[] = {{"ohm", Unit::Ohm},
                                                                   {"T m", Unit::TeslaMetre},
                                                                   {"l", Unit::Litre},
                                                                   {"cm2", Unit::SquareCentimetre}};
    for (const auto& [ascii, named] : kNamed) {
        if (ascii == unit) {
            return UnitText(named, charset);
        }
    }
    return std::string(unit);
}

// "6.0123 ± 0.0034 Ω" spelled for `charset`.
std::string SheetValue(const Parameter& q, Charset charset) {
    return Spelled(JoinMeasured(FormatMeasured(q.value, q.sigma, PrefixStyle::None),
                                SheetUnit(q.unit, charset)),
                   charset);
}

// A label padded to the sheet's first column.
std::string Label(const char* label) {
    std::string text(label);
    // Labels shorter than four characters are padded to four and longer ones kept whole, then one
    // space is added, so "Re" becomes "Re" plus three spaces.
    text.resize(std::max<std::size_t>(text.size(), 4), ' ');
    return text + " ";
}

// The decimals that write `uncertainty` to its second significant digit, within [0, 6];
// -1 when it is not a finite positive number.
int DecimalsFor(double uncertainty) {
    if (!std::isfinite(uncertainty) || uncertainty <= 0.0) {
        return -1;
    }
    // Example: 0.0034 has log10 about -2.47 and floor -3, so 1 - (-3) gives 4 decimals and shows
    // "34"; 25 has floor 1 and gets 0 decimals; anything below 1e-5 is held at 6.
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(uncertainty))), 0, 6);
}

// The decimals of a column: those of its finest uncertainty, but no more than seven significant
// digits of its largest magnitude; with no uncertainty known, six.
int ColumnDecimals(const std::vector<SweepPoint>& points, double (*uncertainty)(const SweepPoint&),
                   double (*magnitude)(const SweepPoint&)) {
    // -1 stands for no usable uncertainty yet; max keeps the most decimals, which come from the
    // finest uncertainty.
    int decimals = -1;
    double largest = 0.0;
    for (const SweepPoint& p : points) {
        decimals = std::max(decimals, DecimalsFor(uncertainty(p)));
        if (std::isfinite(magnitude(p))) {
            largest = std::max(largest, std::fabs(magnitude(p)));
        }
    }
    // The power of ten of the largest finite magnitude; 0 when every magnitude is zero or not
    // finite.
    const int digits = largest > 0.0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
    // Example: a finest u of 0.0034 asks for 4 decimals and a largest |Z| of 123.4 (digits 2) caps
    // them at 6 - 2 = 4, so 4 stay; with 12345 the cap is 2. Without any uncertainty, 5 - digits
    // keeps six significant digits, so 123.4 gets 3 decimals.
    return decimals >= 0 ? std::min(decimals, std::clamp(6 - digits, 0, 6))
                         : std::clamp(5 - digits, 0, 6);
}

// The points as a text table: one row per frequency, every column right-aligned to its widest
// cell (counted in shown characters) with fixed decimals, "-" where a value is not finite.
std::string TextTable(const std::vector<SweepPoint>& points, Charset charset) {
    const std::string ohm = std::string(" (") + UnitText(Unit::Ohm, charset) + ")";
    const auto impedance = [](const SweepPoint& p) { return p.Magnitude(); };
    const auto sigma = [](const SweepPoint& p) { return p.uncertainty; };
    const auto expanded = [](const SweepPoint& p) { return p.expanded; };
    const auto phaseSigma = [](const SweepPoint& p) {
        // The phase uncertainty in degrees, taken as u over |Z|; at |Z| = 0 it is not finite, so
        // DecimalsFor leaves it out.
        return p.uncertainty / p.Magnitude() * 180.0 / 3.14159265358979323846;
    };
    const int ohms = ColumnDecimals(points, sigma, impedance);
    // The phase column's magnitude is always 180 (digits 2), so an uncertainty is capped at 4
    // decimals and then at 3; with none the result is 5 - 2 = 3.
    const int degrees =
        std::min(ColumnDecimals(points, phaseSigma, [](const SweepPoint&) { return 180.0; }), 3);
    struct Column {
        std::string header;
        int decimals;
        double (*value)(const SweepPoint&);
    };
    // Frequency always has 2 decimals; u and U are each their own uncertainty and magnitude.
    const Column columns[] = {
        {"frequency (Hz)", 2, [](const SweepPoint& p) { return p.frequency; }},
        {"|Z|" + ohm, ohms, impedance},
        {std::string("phase (") + UnitText(Unit::Degree, charset) + ")", degrees,
         [](const SweepPoint& p) { return p.PhaseDegrees(); }},
        {"R" + ohm, ohms, [](const SweepPoint& p) { return p.z.real(); }},
        {"X" + ohm, ohms, [](const SweepPoint& p) { return p.z.imag(); }},
        {"u" + ohm, ColumnDecimals(points, sigma, sigma), sigma},
        {"U" + ohm, ColumnDecimals(points, expanded, expanded), expanded},
    };
    std::vector<std::vector<std::string>> cells(points.size());
    std::vector<std::size_t> widths;
    for (const Column& c : columns) {
        widths.push_back(ShownWidth(c.header));
    }
    for (std::size_t row = 0; row < points.size(); ++row) {
        for (std::size_t col = 0; col < std::size(columns); ++col) {
            const double value = columns[col].value(points[row]);
            // 400 bytes hold "%f" of the largest double, about 309 integer digits plus sign, point
            // and up to 6 decimals.
            char cell[400] = "-";
            if (std::isfinite(value)) {
                std::snprintf(cell, sizeof cell, "%.*f", columns[col].decimals, value);
            }
            // A value that rounds to zero is written without a sign.
            if (cell[0] == '-' && std::strspn(cell + 1, "0.") == std::strlen(cell + 1)) {
                // Moves the text after the sign, with its terminating null, one place left:
                // "-0.00" becomes "0.00".
                std::memmove(cell, cell + 1, std::strlen(cell));
            }
            cells[row].push_back(cell);
            // Widths start at the headers' shown widths and grow to the widest cell of each
            // column.
            widths[col] = std::max(widths[col], ShownWidth(cell));
        }
    }
    std::string text;
    for (std::size_t col = 0; col < std::size(columns); ++col) {
        // Columns are separated by two spaces and padded on the left, with no separator before the
        // first.
        text += (col == 0 ? "" : "  ") + PadLeft(columns[col].header, widths[col]);
    }
    text += "\n";
    for (const std::vector<std::string>& row : cells) {
        for (std::size_t col = 0; col < row.size(); ++col) {
            text += (col == 0 ? "" : "  ") + PadLeft(row[col], widths[col]);
        }
        text += "\n";
    }
    return text;
}

}  // namespace

std::string TextSheet(const SweepReport& report, Charset charset) {
    // Without a free-air fit the sheet is empty.
    if (report.speaker == nullptr) {
        return {};
    }
    const SpeakerFit& fit = *report.speaker;
    std::string text;
    char row[256];
    for (const Parameter& q : ParametersOf(report)) {
        text += Label(q.label) + SheetValue(q, charset) + "\n";
    }
    // A positive freeRe adds a line with the fit's own Re and its sigma, beside the held value
    // listed above.
    if (fit.freeRe > 0.0) {
        const Parameter free{"", "", fit.freeRe, fit.freeReSigma, "ohm"};
        text += "Re held at the DC value; the fit alone finds " + SheetValue(free, charset) + "\n";
    }
    // The residual is a fraction, so it is written in percent with three significant digits,
    // followed by its grade.
    std::snprintf(row, sizeof row, "coil %s, residual %.3g %% (%s)\n",
                  CoilModelKey(fit.parameters.coil), 100.0 * fit.residual, FitGrade(fit.residual));
    text += row;
    for (const CoilTrial& t : fit.trials) {
        // Each coil model tried gets a line: its residual when it converged, otherwise "did not
        // converge".
        if (t.result == SpeakerFitResult::Ok) {
            std::snprintf(row, sizeof row, "  tried %-6s residual %.3g %%\n", CoilModelKey(t.model),
                          100.0 * t.residual);
        } else {
            std::snprintf(row, sizeof row, "  tried %-6s did not converge\n",
                          CoilModelKey(t.model));
        }
        text += row;
    }
    if (report.HasMechanics()) {
        const std::vector<MechanicsFit>& methods = *report.methods;
        for (std::size_t i = 0; i < methods.size(); ++i) {
            text += std::string("Vas method ") + VasMethodKey(methods[i].method) + "\n";
            // ParametersOf already lists the first method's mechanics, so that method gets only
            // its name line here.
            if (i == 0) {
                continue;  // its values are above
            }
            for (const Parameter& q : MechanicsOf(methods[i])) {
                text += "  " + Label(q.label) + SheetValue(q, charset) + "\n";
            }
        }
    }
    return text;
}

// The third argument is unused, so the table is written either way; report.points is dereferenced
// and must be set.
SweepText TextSweep(const SweepReport& report, Charset charset, bool) {
    std::string text = TextTable(*report.points, charset);
    // The sheet is appended only when there are parameters, that is, with a fitted driver.
    if (!ParametersOf(report).empty()) {
        text += "\n" + TextSheet(report, charset);
    }
    return {text, {}};
}
