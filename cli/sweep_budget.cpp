/*
 * Prints the sweep's uncertainty budget as a right-aligned text table. PrintSweepBudget first
 * picks the columns from the first point: the known resistor's tolerance when a load was used,
 * otherwise R serial's tolerance and the input loading. It then asks BudgetFor for each point's
 * terms and formats them with Cell. Column widths are measured on the charset-spelled text, and a
 * one-line heading that explains the terms comes before the header row.
 */
#include "cli/sweep_budget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/uncertainty_budget.h"

namespace {

// Non-finite terms show as "-". Otherwise the decimals follow the value's magnitude so that two
// significant digits show: 0.0234 gives floor(log10) = -2 and 1 - (-2) = 3 decimals, so "0.023";
// 47 gives 0 decimals, so "47". Zero or negative values take one decimal.
std::string Cell(double value) {
    if (!std::isfinite(value)) {
        return "-";
    }
    // Two significant digits in fixed notation.
    const int decimals =
        value > 0.0 ? std::clamp(1 - static_cast<int>(std::floor(std::log10(value))), 0, 9) : 1;
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Turns a fraction into a percentage with %g: 0.01 gives "1 %" and 0.001 gives "0.1 %".
std::string Percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%g %%", 100.0 * fraction);
    return text;
}

}  // namespace

void PrintSweepBudget(std::ostream& out, const std::vector<SweepPoint>& points,
                      const SweepRunSetup& setup, Charset charset) {
    // The column layout comes from the first point alone, and an empty list counts as having no
    // load. Every row below is built on the same branch, so each row has as many cells as there
    // are headers.
    const bool load = !points.empty() && points.front().loadUsed;
    const BudgetSetup budget{setup.seriesResistance, setup.seriesTolerance, setup.loadTolerance};
    std::vector<std::string> headers = {"frequency (Hz)", "statistical"};
    if (load) {
        headers.push_back("known resistor " + Percent(setup.loadTolerance));
    } else {
        headers.push_back("R serial " + Percent(setup.seriesTolerance));
        headers.push_back("inputs (\u2265 5 k\u03a9)");
    }
    headers.push_back("method");
    headers.push_back("U (k = 2)");
    std::vector<std::vector<std::string>> rows;
    for (const SweepPoint& p : points) {
        // The negated test also skips a NaN amplitude, not just zero or negative ones.
        if (!(p.driveAmplitude > 0.0)) {
            continue;
        }
        const UncertaintyBudget b =
            BudgetFor(p.z, p.uncertainty, p.driveAmplitude, p.loadUsed, budget);
        char frequency[32];
        std::snprintf(frequency, sizeof frequency, "%.2f", p.frequency);
        std::vector<std::string> row = {frequency, Cell(b.statistical)};
        if (load) {
            row.push_back(Cell(b.loadTolerance));
        } else {
            row.push_back(Cell(b.seriesTolerance));
            row.push_back(Cell(b.inputLoading));
        }
        row.push_back(Cell(b.methodFloor));
        row.push_back(Cell(b.expanded));
        rows.push_back(row);
    }
    // Widths are taken after spelling, because spelling for the charset can change a header's text
    // and so its shown width.
    std::vector<std::size_t> widths;
    for (std::string& h : headers) {
        h = Spelled(h, charset);
        widths.push_back(ShownWidth(h));
    }
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], ShownWidth(row[c]));
        }
    }
    // The note about R serial and the inputs is added only in the layout without a load, where
    // those columns appear.
    out << Spelled(
               "The uncertainty of each point, in \u03a9: each term k = 1, U = 2 x their root "
               "sum of squares",
               charset)
        << (load ? "" : Spelled(" (R serial and the inputs added first)", charset)) << ".\n";
    for (std::size_t c = 0; c < headers.size(); ++c) {
        // Columns are separated by two spaces and padded on the left to the widest cell, so the
        // numbers line up on the right.
        out << (c == 0 ? "" : "  ") << PadLeft(headers[c], widths[c]);
    }
    out << "\n";
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            out << (c == 0 ? "" : "  ") << PadLeft(row[c], widths[c]);
        }
        out << "\n";
    }
}
