/*
 * Parses an impedance curve from text one line at a time: blank and comment lines are dropped,
 * every other line is split into fields, and lines before the first numeric row may be headers
 * that pick the columns. The column choice then holds for every later row. The first bad row ends
 * the parse with an error naming its line; points read before it stay in the result, but ok
 * remains false.
 */
#include "writers/sweep_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <numbers>
#include <string_view>

namespace {

// The carriage return is a separator, so files with CRLF line ends split like LF ones.
constexpr std::string_view kSeparators = ",;\t \r";

// The fields of one line, split at any run of separators.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t begin = line.find_first_not_of(kSeparators, at);
        if (begin == std::string_view::npos) {
            break;
        }
        // find_first_of gives npos for the last field and min clamps it to the line's end; runs of
        // separators make no empty field, so "1,,2" gives two fields.
        const std::size_t end = std::min(line.find_first_of(kSeparators, begin), line.size());
        fields.push_back(line.substr(begin, end - begin));
        at = end;
    }
    return fields;
}

bool ReadNumber(std::string_view field, double& value) {
    // from_chars does not accept a leading plus, so it is dropped first; the whole field must be
    // consumed and the value finite, so "1e999", "inf", "nan" or "12Hz" all fail.
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
    }
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool StartsWithNumber(std::string_view field) {
    double ignored = 0.0;
    return ReadNumber(field, ignored);
}

// A line of only spaces and tabs counts as a comment; one of only commas or CRs does not, and
// SplitFields then gives it no fields.
bool IsComment(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ||
           std::string_view("*#;\"").find(line[first]) != std::string_view::npos;
}

std::string LineError(int lineNumber, const char* what) {
    return "line " + std::to_string(lineNumber) + ": " + what;
}

}  // namespace

SweepFileRead ParseSweepFile(const std::string& text) {
    SweepFileRead read;
    std::array<std::size_t, 3> columns{0, 1, 2};  // frequency, magnitude, phase
    bool inData = false;
    int lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        if (IsComment(line)) {
            continue;
        }
        const std::vector<std::string_view> fields = SplitFields(line);
        if (fields.empty()) {
            continue;
        }
        // Only before the first data row can a non-numeric first field mark a header; afterwards
        // the row is read as data and fails where a picked column is not a number.
        if (!inData && !StartsWithNumber(fields.front())) {
            // A header: take the named columns when it names all three.
            constexpr std::array<std::string_view, 3> names{"frequency_hz", "impedance_ohm",
                                                            "phase_deg"};
            std::array<std::size_t, 3> found{};
            std::size_t named = 0;
            for (std::size_t n = 0; n < names.size(); ++n) {
                for (std::size_t f = 0; f < fields.size(); ++f) {
                    if (fields[f] == names[n]) {
                        found[n] = f;
                        ++named;
                        break;
                    }
                }
            }
            // A header naming only some of the three keeps the current columns, and a later full
            // header overrides an earlier one.
            if (named == names.size()) {
                columns = found;
            }
            continue;
        }
        inData = true;
        std::array<double, 3> values{};
        for (std::size_t n = 0; n < columns.size(); ++n) {
            // With picked columns such as 0, 3 and 5, a row needs at least six fields.
            if (columns[n] >= fields.size()) {
                read.error = LineError(lineNumber, "fewer than three values");
                return read;
            }
            if (!ReadNumber(fields[columns[n]], values[n])) {
                read.error = LineError(lineNumber, "a value is not a number");
                return read;
            }
        }
        const auto [frequency, magnitude, phase] = values;
        if (frequency <= 0.0) {
            read.error = LineError(lineNumber, "the frequency is not above zero");
            return read;
        }
        if (magnitude < 0.0) {
            read.error = LineError(lineNumber, "the impedance is negative");
            return read;
        }
        SweepPoint point;
        point.frequency = frequency;
        // Degrees become radians before polar: 10 ohm at 90 degrees becomes about 0 + 10j.
        point.z = std::polar(magnitude, phase * std::numbers::pi / 180.0);
        read.points.push_back(point);
    }
    // A file holding only headers and comments is an error as well.
    if (read.points.empty()) {
        read.error = "no rows of frequency, impedance and phase";
        return read;
    }
    read.ok = true;
    return read;
}
