#include "writers/reading_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "engine/block_analysis.h"
#include "engine/measure_mode_key.h"

namespace {

// A text column is 12 characters wide; its numbers take at most 11, so that one space always
// parts it from the column before.
constexpr std::size_t kColumn = 12;
constexpr std::size_t kColumnNumber = kColumn - 1;

// Machine formats print a number in fixed form below this magnitude, where the thousandths are
// digits of the number; beyond it, in the shortest exponent form that reads back as the number.
constexpr double kFixedLimit = 1e15;

// The whole of what printf makes of the value, however long.
std::string Printed(const char* format, int precision, double value) {
    const int size = std::snprintf(nullptr, 0, format, precision, value);
    if (size <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, format, precision, value);
    return text;
}

// The number in at most `width` characters: fixed with `decimals` when that fits, else in
// exponent form with as many digits as fit (an exponent form of at most three digits fits in
// eight characters and a sign). `plus` writes a sign on positive numbers too.
std::string Fitted(double value, int decimals, std::size_t width, bool plus = false) {
    std::string fixed = Printed(plus ? "%+.*f" : "%.*f", decimals, value);
    if (fixed.size() <= width) {
        return fixed;
    }
    for (int digits = decimals; digits > 0; --digits) {
        std::string exponent = Printed(plus ? "%+.*e" : "%.*e", digits, value);
        if (exponent.size() <= width) {
            return exponent;
        }
    }
    return Printed(plus ? "%+.*e" : "%.*e", 0, value);
}

// The number for JSON and CSV: fixed with `decimals` (results are whole thousandths and Err
// figures whole hundredths, so this is what the meter shows), or for a very large magnitude the
// shortest exponent form, which JSON reads as the same number.
std::string Exact(double value, int decimals) {
    if (std::fabs(value) < kFixedLimit) {
        return Printed("%.*f", decimals, value);
    }
    return RoundTripNumber(value);
}

std::string Padded(const std::string& text, std::size_t width = kColumn) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string PaddedRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The summary's CSV columns, without the line end, shared by both summaries.
constexpr const char* kSummaryCsvHeader =
    "resistance_ohm,inductance_mh,capacitance_uf,err_open,err_short,blocks";

// The words for the value a key names, for a warning.
const char* Described(const char* key) {
    static constexpr std::pair<const char*, const char*> kWords[] = {
        {"resistance_ohm", "the resistance"},
        {"inductance_mh", "the inductance"},
        {"capacitance_uf", "the capacitance"},
        {"err_open", "Err open"},
        {"err_short", "Err short"},
        {"err", "the Err figure"},
        {"true_resistance_ohm", "the true resistance"},
        {"true_inductance_mh", "the true inductance"},
        {"true_capacitance_uf", "the true capacitance"},
        {"error_percent", "the error in percent"},
    };
    for (const auto& [name, words] : kWords) {
        if (std::string_view(name) == key) {
            return words;
        }
    }
    return key;
}

}  // namespace

std::string RoundTripNumber(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

ReadingPrinter::ReadingPrinter(std::ostream& out, std::ostream& err, FormatId format, bool perBlock)
    : out_(out), err_(err), format_(format), perBlock_(perBlock) {}

std::string ReadingPrinter::Column(double value, int decimals, const char* key) {
    if (!std::isfinite(value)) {
        NotFinite(key);
        return "-";
    }
    return Fitted(value, decimals, kColumnNumber);
}

std::string ReadingPrinter::Field(double value, int decimals, const char* key) {
    if (!std::isfinite(value)) {
        NotFinite(key);
        return format_ == FormatId::Json ? "null" : "";
    }
    return Exact(value, decimals);
}

std::string ReadingPrinter::OptionalField(const std::optional<double>& value, const char* key) {
    if (!value) {
        return format_ == FormatId::Json ? "null" : "";
    }
    return Field(*value, 3, key);
}

void ReadingPrinter::NotFinite(const char* key) {
    if (std::find(notFinite_.begin(), notFinite_.end(), key) == notFinite_.end()) {
        notFinite_.push_back(key);
    }
}

std::string ReadingPrinter::ErrorPercent(double reading, const std::optional<double>& truth) {
    if (!truth || *truth == 0.0) {
        return "-";
    }
    const double percent = (reading - *truth) / *truth * 100.0;
    if (!std::isfinite(percent)) {
        NotFinite("error_percent");
        return "-";
    }
    return Fitted(percent, 2, kColumnNumber - 2, true) + " %";  // number and unit in one column
}

std::string ReadingPrinter::SummaryCsvRow(const RunSummary& summary) {
    const Reading& r = summary.last;
    return Field(r.resistance, 3, "resistance_ohm") + "," +
           Field(r.inductance, 3, "inductance_mh") + "," +
           Field(r.capacitance, 3, "capacitance_uf") + "," + Field(summary.errOpen, 2, "err_open") +
           "," + Field(summary.errShort, 2, "err_short") + "," + std::to_string(summary.blocks);
}

std::string ReadingPrinter::SummaryJsonMembers(const RunSummary& summary) {
    const Reading& r = summary.last;
    return "\"resistance_ohm\": " + Field(r.resistance, 3, "resistance_ohm") +
           ", \"inductance_mh\": " + Field(r.inductance, 3, "inductance_mh") +
           ", \"capacitance_uf\": " + Field(r.capacitance, 3, "capacitance_uf") +
           ", \"err_open\": " + Field(summary.errOpen, 2, "err_open") +
           ", \"err_short\": " + Field(summary.errShort, 2, "err_short") +
           ", \"blocks\": " + std::to_string(summary.blocks);
}

void ReadingPrinter::Block(const BlockReading& block) {
    if (!perBlock_) {
        return;
    }
    const Reading& r = block.reading;
    switch (format_) {
        case FormatId::Text:
            if (!headerDone_) {
                out_ << Padded("block", 5) << "  " << PaddedRight("stage", 18) << Padded("R (ohm)")
                     << Padded("L (mH)") << Padded("C (uF)") << Padded("Err") << "\n";
                headerDone_ = true;
            }
            out_ << Padded(std::to_string(block.block), 5) << "  "
                 << PaddedRight(MeasureModeCaption(block.mode), 18)
                 << Padded(Column(r.resistance, 3, "resistance_ohm"))
                 << Padded(Column(r.inductance, 3, "inductance_mh"))
                 << Padded(Column(r.capacitance, 3, "capacitance_uf"))
                 << Padded(Column(r.errValue, 2, "err")) << "\n";
            break;
        case FormatId::Csv:
            if (!headerDone_) {
                out_ << "block,stage,resistance_ohm,inductance_mh,capacitance_uf,err\n";
                headerDone_ = true;
            }
            out_ << block.block << "," << MeasureModeKey(block.mode) << ","
                 << Field(r.resistance, 3, "resistance_ohm") << ","
                 << Field(r.inductance, 3, "inductance_mh") << ","
                 << Field(r.capacitance, 3, "capacitance_uf") << "," << Field(r.errValue, 2, "err")
                 << "\n";
            break;
        case FormatId::Zma:  // writes no readings; never chosen for them
        case FormatId::Json:
            out_ << "{\"block\": " << block.block << ", \"stage\": \"" << MeasureModeKey(block.mode)
                 << "\", \"resistance_ohm\": " << Field(r.resistance, 3, "resistance_ohm")
                 << ", \"inductance_mh\": " << Field(r.inductance, 3, "inductance_mh")
                 << ", \"capacitance_uf\": " << Field(r.capacitance, 3, "capacitance_uf")
                 << ", \"err\": " << Field(r.errValue, 2, "err") << "}\n";
            break;
    }
    out_.flush();
}

void ReadingPrinter::Summary(const RunSummary& summary) {
    const Reading& r = summary.last;
    switch (format_) {
        case FormatId::Text:
            if (perBlock_) {
                out_ << "\n";
            }
            out_ << "Resistance (ohm) " << Padded(Column(r.resistance, 3, "resistance_ohm")) << "\n"
                 << "Inductance (mH)  " << Padded(Column(r.inductance, 3, "inductance_mh")) << "\n"
                 << "Capacitance (uF) " << Padded(Column(r.capacitance, 3, "capacitance_uf"))
                 << "\n"
                 << "Err open         " << Padded(Column(summary.errOpen, 2, "err_open")) << "\n"
                 << "Err short        " << Padded(Column(summary.errShort, 2, "err_short")) << "\n"
                 << "Blocks           " << Padded(std::to_string(summary.blocks)) << "\n";
            break;
        case FormatId::Csv:
            // With every block printed, the block table is the whole output: its last row is
            // the reading.
            if (!perBlock_) {
                out_ << kSummaryCsvHeader << "\n" << SummaryCsvRow(summary) << "\n";
            }
            break;
        case FormatId::Zma:  // writes no readings; never chosen for them
        case FormatId::Json:
            out_ << "{" << SummaryJsonMembers(summary) << "}\n";
            break;
    }
    out_.flush();
    Warn(summary);
}

void ReadingPrinter::Summary(const RunSummary& summary, const TrueValues& truth) {
    const Reading& r = summary.last;
    switch (format_) {
        case FormatId::Text: {
            if (perBlock_) {
                out_ << "\n";
            }
            out_ << truth.description << "\n"
                 << "                      reading        true       error\n";
            const auto row = [this](const char* name, double value, const char* key,
                                    const std::optional<double>& trueValue, const char* trueKey) {
                out_ << name << Padded(Column(value, 3, key))
                     << Padded(trueValue ? Column(*trueValue, 3, trueKey) : "-")
                     << Padded(ErrorPercent(value, trueValue)) << "\n";
            };
            row("Resistance (ohm) ", r.resistance, "resistance_ohm", truth.resistance,
                "true_resistance_ohm");
            row("Inductance (mH)  ", r.inductance, "inductance_mh", truth.inductance,
                "true_inductance_mh");
            row("Capacitance (uF) ", r.capacitance, "capacitance_uf", truth.capacitance,
                "true_capacitance_uf");
            out_ << "Err open " << Column(summary.errOpen, 2, "err_open") << ", Err short "
                 << Column(summary.errShort, 2, "err_short") << ", " << summary.blocks
                 << " blocks\n";
            break;
        }
        case FormatId::Csv:
            if (!perBlock_) {
                out_ << kSummaryCsvHeader
                     << ",true_resistance_ohm,true_inductance_mh,true_capacitance_uf\n"
                     << SummaryCsvRow(summary) << ","
                     << OptionalField(truth.resistance, "true_resistance_ohm") << ","
                     << OptionalField(truth.inductance, "true_inductance_mh") << ","
                     << OptionalField(truth.capacitance, "true_capacitance_uf") << "\n";
            }
            break;
        case FormatId::Zma:  // writes no readings; never chosen for them
        case FormatId::Json:
            out_ << "{" << SummaryJsonMembers(summary) << ", \"true_resistance_ohm\": "
                 << OptionalField(truth.resistance, "true_resistance_ohm")
                 << ", \"true_inductance_mh\": "
                 << OptionalField(truth.inductance, "true_inductance_mh")
                 << ", \"true_capacitance_uf\": "
                 << OptionalField(truth.capacitance, "true_capacitance_uf") << "}\n";
            break;
    }
    out_.flush();
    Warn(summary);
}

void ReadingPrinter::Warn(const RunSummary& summary) {
    if (!notFinite_.empty()) {
        std::string names;
        for (const char* key : notFinite_) {
            names += (names.empty() ? "" : ", ") + std::string(Described(key));
        }
        const char* shown = format_ == FormatId::Json  ? "written as null"
                            : format_ == FormatId::Csv ? "left empty"
                                                       : "shown as -";
        err_ << "qx-cli: warning: not a finite number, so " << shown << ": " << names << std::endl;
        notFinite_.clear();
    }
    const bool open = summary.errOpen == ERR_OVERFLOW;
    const bool shorted = summary.errShort == ERR_OVERFLOW;
    if (open || shorted) {
        err_ << "qx-cli: warning: the "
             << (open && shorted ? "open and the short calibration"
                 : open          ? "open calibration"
                                 : "short calibration")
             << " ended out of range (Err 999999), so the reading cannot be right" << std::endl;
    }
}
