/*
 * Formats meter readings as a text table, as CSV or as one JSON object per line, all on one
 * stream. ReadingPrinter::Block writes one row per analysed block when per-block output is on,
 * with the text or CSV header before the first row. A Summary overload writes the run's last
 * reading, the open and short Err figures and the block count, optionally beside true values and
 * percent errors. Both flush after each write, so rows show up as blocks arrive. Shared helpers
 * fix the decimals and column widths, so all three formats print the same figures.
 */
#include "cli/reading_format.h"

#include <cstdio>

namespace {

// Results are whole thousandths and Err figures whole hundredths: printing them at that
// resolution shows exactly what the meter shows.
std::string Fixed(double value, int decimals) {
    // %.*f takes the number of decimals from the argument, and snprintf rounds: Fixed(1.23456, 3)
    // gives "1.235".
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Value3(double value) {
    return Fixed(value, 3);
}
std::string Err(double value) {
    return Fixed(value, 2);
}

// These are the stage names for CSV and JSON output; the text table uses ModeCaption instead.
// MODE_NONE and any value outside the enum give "none".
const char* ModeKey(MeasureMode mode) {
    switch (mode) {
        case MODE_CAL_OPEN:
            return "open";
        case MODE_CAL_SHORT:
            return "short";
        case MODE_MEASURE_1:
            return "measure1";
        case MODE_MEASURE_2:
            return "measure2";
        case MODE_NONE:
            break;
    }
    return "none";
}

// Right-aligns text in a column of `width`. Text that is already as wide is returned whole, so a
// long value widens its row rather than being cut. Padded("5.000", 12) gives seven spaces, then
// "5.000".
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string PaddedRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string ErrorPercent(double reading, const std::optional<double>& truth) {
    // A missing true value prints "-" in place of a percentage, and so does a true value of zero,
    // which would divide by zero.
    if (!truth || *truth == 0.0) {
        return "-";
    }
    char text[32];
    // Signed relative error: a reading of 5.05 against a true 5 gives "+1.00 %".
    std::snprintf(text, sizeof text, "%+.2f %%", (reading - *truth) / *truth * 100.0);
    return text;
}

// `none` is what a missing value prints as: "-" in text, "" in CSV and "null" in JSON.
std::string OptionalValue(const std::optional<double>& value, const char* none) {
    return value ? Value3(*value) : none;
}

// The summary's CSV columns and row, without the line end, shared by both summaries.
constexpr const char* kSummaryCsvHeader =
    "resistance_ohm,inductance_mh,capacitance_uf,err_open,err_short,blocks";

std::string SummaryCsvRow(const RunSummary& summary) {
    const Reading& r = summary.last;
    return Value3(r.resistance) + "," + Value3(r.inductance) + "," + Value3(r.capacitance) + "," +
           Err(summary.errOpen) + "," + Err(summary.errShort) + "," +
           std::to_string(summary.blocks);
}

// The summary's JSON members, without the braces, shared by both summaries.
std::string SummaryJsonMembers(const RunSummary& summary) {
    const Reading& r = summary.last;
    return "\"resistance_ohm\": " + Value3(r.resistance) +
           ", \"inductance_mh\": " + Value3(r.inductance) +
           ", \"capacitance_uf\": " + Value3(r.capacitance) +
           ", \"err_open\": " + Err(summary.errOpen) + ", \"err_short\": " + Err(summary.errShort) +
           ", \"blocks\": " + std::to_string(summary.blocks);
}

}  // namespace

// The match is exact and case-sensitive. On an unknown name, `format` is left as it was and false
// is returned.
bool ParseOutputFormat(const std::string& text, OutputFormat& format) {
    if (text == "text") {
        format = OutputFormat::Text;
    } else if (text == "csv") {
        format = OutputFormat::Csv;
    } else if (text == "json") {
        format = OutputFormat::Json;
    } else {
        return false;
    }
    return true;
}

const char* ModeCaption(MeasureMode mode) {
    switch (mode) {
        case MODE_CAL_OPEN:
            return "Calibrating open";
        case MODE_CAL_SHORT:
            return "Calibrating short";
        case MODE_MEASURE_1:
            return "Measure 1st mtd";
        case MODE_MEASURE_2:
            return "Measure 2nd mtd";
        case MODE_NONE:
            break;
    }
    return "none";
}

ReadingPrinter::ReadingPrinter(std::ostream& out, OutputFormat format, bool perBlock)
    : out_(out), format_(format), perBlock_(perBlock) {}

// With per-block output off this prints nothing, so the caller can hand over every block
// unconditionally.
void ReadingPrinter::Block(const BlockReading& block) {
    if (!perBlock_) {
        return;
    }
    const Reading& r = block.reading;
    switch (format_) {
        case OutputFormat::Text:
            // The text and CSV branches share headerDone_, and it is never reset, so a printer
            // writes its header once, above the first row.
            if (!headerDone_) {
                out_
                    << "block  stage                 R (ohm)      L (mH)      C (uF)         Err\n";
                headerDone_ = true;
            }
            out_ << Padded(std::to_string(block.block), 5) << "  "
                 << PaddedRight(ModeCaption(block.mode), 18) << Padded(Value3(r.resistance), 12)
                 << Padded(Value3(r.inductance), 12) << Padded(Value3(r.capacitance), 12)
                 << Padded(Err(r.errValue), 12) << "\n";
            break;
        case OutputFormat::Csv:
            if (!headerDone_) {
                out_ << "block,stage,resistance_ohm,inductance_mh,capacitance_uf,err\n";
                headerDone_ = true;
            }
            out_ << block.block << "," << ModeKey(block.mode) << "," << Value3(r.resistance) << ","
                 << Value3(r.inductance) << "," << Value3(r.capacitance) << "," << Err(r.errValue)
                 << "\n";
            break;
        case OutputFormat::Json:
            // JSON output has no header: each block is one complete object on its own line.
            out_ << "{\"block\": " << block.block << ", \"stage\": \"" << ModeKey(block.mode)
                 << "\", \"resistance_ohm\": " << Value3(r.resistance)
                 << ", \"inductance_mh\": " << Value3(r.inductance)
                 << ", \"capacitance_uf\": " << Value3(r.capacitance)
                 << ", \"err\": " << Err(r.errValue) << "}\n";
            break;
    }
    // Flushing after each block lets a reader of the stream follow the run live.
    out_.flush();
}

void ReadingPrinter::Summary(const RunSummary& summary) {
    const Reading& r = summary.last;
    switch (format_) {
        case OutputFormat::Text:
            // A blank line separates the summary from the block table above it.
            if (perBlock_) {
                out_ << "\n";
            }
            out_ << "Resistance (ohm) " << Padded(Value3(r.resistance), 12) << "\n"
                 << "Inductance (mH)  " << Padded(Value3(r.inductance), 12) << "\n"
                 << "Capacitance (uF) " << Padded(Value3(r.capacitance), 12) << "\n"
                 << "Err open         " << Padded(Err(summary.errOpen), 12) << "\n"
                 << "Err short        " << Padded(Err(summary.errShort), 12) << "\n"
                 << "Blocks           " << Padded(std::to_string(summary.blocks), 12) << "\n";
            break;
        case OutputFormat::Csv:
            // With every block printed, the block table is the whole output: its last row is
            // the reading.
            if (!perBlock_) {
                out_ << kSummaryCsvHeader << "\n" << SummaryCsvRow(summary) << "\n";
            }
            break;
        case OutputFormat::Json:
            // The JSON summary is written even with per-block output, as one more object line
            // after the block lines.
            out_ << "{" << SummaryJsonMembers(summary) << "}\n";
            break;
    }
    out_.flush();
}

void ReadingPrinter::Summary(const RunSummary& summary, const TrueValues& truth) {
    const Reading& r = summary.last;
    switch (format_) {
        case OutputFormat::Text: {
            if (perBlock_) {
                out_ << "\n";
            }
            // The true values' description heads a table of reading, true value and percent error
            // for each of R, L and C. A last line gives the Err figures and the block count.
            out_ << truth.description << "\n"
                 << "                      reading        true       error\n";
            const auto row = [this](const char* name, double value,
                                    const std::optional<double>& trueValue) {
                out_ << name << Padded(Value3(value), 12)
                     << Padded(OptionalValue(trueValue, "-"), 12)
                     << Padded(ErrorPercent(value, trueValue), 12) << "\n";
            };
            row("Resistance (ohm) ", r.resistance, truth.resistance);
            row("Inductance (mH)  ", r.inductance, truth.inductance);
            row("Capacitance (uF) ", r.capacitance, truth.capacitance);
            out_ << "Err open " << Err(summary.errOpen) << ", Err short " << Err(summary.errShort)
                 << ", " << summary.blocks << " blocks\n";
            break;
        }
        case OutputFormat::Csv:
            // As in the plain summary, per-block CSV leaves the summary out. Otherwise the true
            // values are three extra columns, left empty when not known.
            if (!perBlock_) {
                out_ << kSummaryCsvHeader
                     << ",true_resistance_ohm,true_inductance_mh,true_capacitance_uf\n"
                     << SummaryCsvRow(summary) << "," << OptionalValue(truth.resistance, "") << ","
                     << OptionalValue(truth.inductance, "") << ","
                     << OptionalValue(truth.capacitance, "") << "\n";
            }
            break;
        case OutputFormat::Json:
            out_ << "{" << SummaryJsonMembers(summary)
                 << ", \"true_resistance_ohm\": " << OptionalValue(truth.resistance, "null")
                 << ", \"true_inductance_mh\": " << OptionalValue(truth.inductance, "null")
                 << ", \"true_capacitance_uf\": " << OptionalValue(truth.capacitance, "null")
                 << "}\n";
            break;
    }
    out_.flush();
}
