#include "writers/reading_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "engine/block_analysis.h"
#include "writers/format_list.h"

namespace {

constexpr std::size_t kColumnNumber = ReadingPrinter::kColumn - 1;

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
    : out_(out), err_(err), style_(FormatOf(format).readings), perBlock_(perBlock) {}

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
        return style_->missing;
    }
    return Exact(value, decimals);
}

std::string ReadingPrinter::OptionalField(const std::optional<double>& value, const char* key) {
    if (!value) {
        return style_->missing;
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

void ReadingPrinter::Block(const BlockReading& block) {
    if (!perBlock_) {
        return;
    }
    style_->block(*this, block);
    out_.flush();
}

void ReadingPrinter::Summary(const RunSummary& summary) {
    style_->summary(*this, summary, nullptr);
    out_.flush();
    Warn(summary);
}

void ReadingPrinter::Summary(const RunSummary& summary, const TrueValues& truth) {
    style_->summary(*this, summary, &truth);
    out_.flush();
    Warn(summary);
}

void ReadingPrinter::Warn(const RunSummary& summary) {
    if (!notFinite_.empty()) {
        std::string names;
        for (const char* key : notFinite_) {
            names += (names.empty() ? "" : ", ") + std::string(Described(key));
        }
        err_ << "qx-cli: warning: not a finite number, so " << style_->missingWords << ": " << names
             << std::endl;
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
