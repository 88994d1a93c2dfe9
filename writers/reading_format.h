#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/measure_mode.h"
#include "writers/format_list.h"

// The shortest text that reads back as `value` ("0.1", "1e+300"); finite values only. Any
// thread.
std::string RoundTripNumber(double value);

// The display values of one analysed block: ohms, millihenries, microfarads and the Err figure.
struct Reading {
    double resistance = 0.0;
    double inductance = 0.0;
    double capacitance = 0.0;
    double errValue = 0.0;
};

// One analysed block: the mode it ran in, its number in the whole run (from 1), its values.
struct BlockReading {
    MeasureMode mode = MODE_NONE;
    int block = 0;
    Reading reading;
};

// What a run ends with: the last block's values, the Err figures of the last block of each
// calibration stage, and the number of blocks analysed.
struct RunSummary {
    Reading last;
    double errOpen = 0.0;
    double errShort = 0.0;
    int blocks = 0;
};

// The modelled device's values, as a series circuit at the first frequency, for comparison.
struct TrueValues {
    std::string description;            // the device and the run's parameters, one line
    std::optional<double> resistance;   // ohm; none for open leads
    std::optional<double> inductance;   // mH
    std::optional<double> capacitance;  // uF
};

// Writes the readings of a run in one output format. A number is printed as the number
// whatever its size (in exponent form where fixed decimals would not fit a text column or
// would run to more than 15 digits); one that is not finite is shown as "-", left empty in
// CSV and written as null in JSON, and named in a warning on `err` after the final reading.
// The thread that runs the command.
class ReadingPrinter {
  public:
    // Prints to `out`, warnings to `err`; with `perBlock` every block's reading comes before the
    // final one. The thread that runs the command.
    ReadingPrinter(std::ostream& out, std::ostream& err, FormatId format, bool perBlock);

    // Prints one block's reading when every block is wanted. The thread that runs the command.
    void Block(const BlockReading& block);
    // Prints the final reading, then a warning line for values that were not finite and one
    // for a calibration that ended out of range (Err 999999). The thread that runs the command.
    void Summary(const RunSummary& summary);
    // The same, beside the true values, with the error in percent. The thread that runs the
    // command.
    void Summary(const RunSummary& summary, const TrueValues& truth);

  private:
    std::string Column(double value, int decimals, const char* key);
    std::string Field(double value, int decimals, const char* key);
    std::string OptionalField(const std::optional<double>& value, const char* key);
    std::string ErrorPercent(double reading, const std::optional<double>& truth);
    std::string SummaryCsvRow(const RunSummary& summary);
    std::string SummaryJsonMembers(const RunSummary& summary);
    void NotFinite(const char* key);
    void Warn(const RunSummary& summary);

    std::ostream& out_;
    std::ostream& err_;
    FormatId format_;
    bool perBlock_;
    bool headerDone_ = false;
    std::vector<const char*> notFinite_;  // keys of the values printed as not finite
};
