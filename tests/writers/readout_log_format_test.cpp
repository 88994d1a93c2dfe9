// The readout's log lines: one cell per header column whatever the block held, and numbers
// that read back as the same doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/measure_mode.h"
#include "tests/support/named_case.h"
#include "writers/readout_log_format.h"

namespace {

using qx_test::PrintTo;

// Splits a line at every comma and drops the newline. It starts with one empty cell, so "a,,b\n"
// gives {"a", "", "b"} and an empty line still gives one cell, which keeps empty cells countable
// against the header.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells(1);
    for (char c : line) {
        if (c == ',') {
            cells.emplace_back();
        } else if (c != '\n') {
            cells.back() += c;
        }
    }
    return cells;
}

// valid sets the reading's flag; parts decides whether the row gets the parts and expanded arrays
// or null; an empty verdict means the row has none.
struct LogCase {
    const char* name;
    bool valid;
    bool parts;
    const char* verdict;
};

const LogCase kCases[] = {
    {"a block with no reading", false, false, ""},
    {"a reading before the readout had parts", true, false, ""},
    {"a reading with parts", true, true, ""},
    {"a reading with a verdict", true, true, "FAIL"},
};

class ReadoutLogLine : public ::testing::TestWithParam<LogCase> {};

TEST_P(ReadoutLogLine, HasACellPerColumnAndExactNumbers) {
    const LogCase& c = GetParam();
    VectorReading reading;
    reading.mode = MODE_MEASURE_2;
    reading.valid = c.valid;
    for (int t = 0; t < VECTOR_TONES; ++t) {
        reading.tones[t].frequency = 1000.0 * (t + 1);
        reading.tones[t].z = {0.1 + t, -1.0 / 3.0};
        reading.tones[t].uncertainty = 1e-7;
    }
    // The parts are left default-constructed; the test expects the first main cell to be "Rs"
    // whenever they are passed.
    PartReading parts[VECTOR_TONES];
    const double expanded[VECTOR_TONES] = {2e-7, 3e-7};
    ReadoutLogRow row;
    row.timeUtc = "2026-12-13T10:00:00.125Z";
    row.elapsed = 0.1;
    row.block = 7;
    row.reading = &reading;
    row.drivePeakDbfs = -6.02;
    row.sensePeakDbfs = -120.5;
    row.parts = c.parts ? parts : nullptr;
    row.expanded = c.parts ? expanded : nullptr;
    row.verdict = c.verdict;
    row.deviationPercent = 12.5;

    const std::vector<std::string> header = Cells(ReadoutLogHeader());
    // The line starts with stale text; the checks on the newline count and cell count fail if the
    // formatter appends to it instead of replacing it.
    std::string line = "left from the line before";
    FormatReadoutLogLine(row, line);
    ASSERT_EQ(line.back(), '\n');
    ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    const std::vector<std::string> cells = Cells(line);
    ASSERT_EQ(cells.size(), header.size()) << line;
    // Finds a column's cell by that column's position in the header, so the checks do not depend
    // on the column order.
    const auto cell = [&](const char* column) {
        return cells[static_cast<std::size_t>(std::find(header.begin(), header.end(), column) -
                                              header.begin())];
    };
    EXPECT_EQ(cell("time_utc"), row.timeUtc);
    EXPECT_EQ(cell("block"), "7");
    EXPECT_EQ(cell("mode"), "measure2");
    EXPECT_EQ(cell("f2_hz"), "2000");
    // -1/3 must be written with enough digits to read back as the same double, and left empty when
    // the reading is not valid.
    EXPECT_EQ(cell("x1_ohm"), c.valid ? "-0.3333333333333333" : "");
    EXPECT_EQ(cell("expanded2_ohm"), c.parts ? "3e-07" : "");
    EXPECT_EQ(cell("main1"), c.parts ? "Rs" : "");
    EXPECT_EQ(cell("verdict"), c.verdict);
    // The deviation cell is filled only when a verdict is present, even though the row always
    // carries 12.5.
    EXPECT_EQ(cell("deviation_pct"), *c.verdict != '\0' ? "12.5" : "");
}

INSTANTIATE_TEST_SUITE_P(Blocks, ReadoutLogLine, ::testing::ValuesIn(kCases), qx_test::CaseName());

}  // namespace
