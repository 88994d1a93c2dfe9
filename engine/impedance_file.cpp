/*
 * Parses an impedance curve from text: Numbers splits off the leading numeric fields of each line,
 * and ReadImpedanceText turns rows of frequency, |Z| and phase into SweepPoints, checking each row
 * and that the frequencies rise. Rows are collected locally and moved into `points` only on
 * success, so a failure leaves `points` unchanged.
 */
#include "engine/impedance_file.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <sstream>

namespace {

constexpr std::size_t kLeastRows = 10;

// The numbers at the start of `line`, separated by commas, semicolons, tabs or spaces; stops at
// the first field that is not a number.
std::vector<double> Numbers(const std::string& line) {
    std::vector<double> values;
    const char* p = line.c_str();
    while (*p != 0) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';' || *p == '\r') {
            ++p;
        }
        if (*p == 0) {
            break;
        }
        char* end = nullptr;
        // strtod also reads signs, exponents and leading spaces; a field it cannot read ends the
        // line, so "100, 6.2, -12 Hz" yields three numbers.
        const double v = std::strtod(p, &end);
        if (end == p) {
            break;
        }
        values.push_back(v);
        p = end;
    }
    return values;
}

}  // namespace

bool ReadImpedanceText(const std::string& text, std::vector<SweepPoint>& points,
                       std::string& error) {
    std::vector<SweepPoint> read;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Once a line holds this header word, every later row is read as the program's own CSV, whose
    // sixth column is the uncertainty.
    bool ownCsv = false;
    while (std::getline(lines, line)) {
        ++number;
        if (line.find("uncertainty_ohm") != std::string::npos) {
            ownCsv = true;
        }
        const std::vector<double> v = Numbers(line);
        if (v.empty()) {
            // Before the first row, any line without numbers is skipped; after it, only a blank
            // line may end the rows, and any other text is an error.
            if (!read.empty() && line.find_first_not_of(" \t\r") == std::string::npos) {
                break;  // the rows have ended
            }
            if (read.empty()) {
                continue;
            }
            error = "line " + std::to_string(number) + " is not frequency, |Z| and phase";
            return false;
        }
        if (v.size() < 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) ||
            !(v[0] > 0.0) || !(v[1] > 0.0)) {
            error = "line " + std::to_string(number) +
                    " is not a positive frequency, a positive |Z| and a phase";
            return false;
        }
        if (!read.empty() && !(v[0] > read.back().frequency)) {
            error = "line " + std::to_string(number) + ": the frequencies do not rise";
            return false;
        }
        // Only a positive, finite sixth column is kept; otherwise the point's sigma is 0.
        const double sigma =
            ownCsv && v.size() >= 6 && v[5] > 0.0 && std::isfinite(v[5]) ? v[5] : 0.0;
        read.push_back({v[0], std::polar(v[1], v[2] * std::numbers::pi / 180.0), sigma});
    }
    if (read.size() < kLeastRows) {
        error = "not an impedance curve (fewer than 10 rows of frequency, |Z| and phase)";
        return false;
    }
    points = std::move(read);
    return true;
}
