#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/measure_mode.h"
#include "writers/format_id.h"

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

class ReadingPrinter;

// How one format writes a two-tone run's readings; an entry of the list of formats points to
// it. Its functions run on the thread that runs the command.
struct ReadingStyle {
    const char* missing;       // a machine cell's text for a value that is not finite
    const char* missingWords;  // what the warning says of such values: "left empty"
    // Writes one block's line, and the header before the first.
    void (*block)(ReadingPrinter& printer, const BlockReading& block);
    // Writes the final reading, beside the true values when `truth` is given.
    void (*summary)(ReadingPrinter& printer, const RunSummary& summary, const TrueValues* truth);
};

// Writes the readings of a run in one output format (its ReadingStyle). A number is printed as
// the number whatever its size (in exponent form where fixed decimals would not fit a text
// column or would run to more than 15 digits); one that is not finite is shown as "-", left
// empty in CSV and written as null in JSON, and named in a warning on `err` after the final
// reading. The thread that runs the command.
class ReadingPrinter {
  public:
    // A text column's width; its numbers take at most one less, so that one space always parts
    // it from the column before.
    static constexpr std::size_t kColumn = 12;

    // Prints to `out`, warnings to `err`; with `perBlock` every block's reading comes before the
    // final one. `format` writes readings. The thread that runs the command.
    ReadingPrinter(std::ostream& out, std::ostream& err, FormatId format, bool perBlock);

    // Prints one block's reading when every block is wanted. The thread that runs the command.
    void Block(const BlockReading& block);
    // Prints the final reading, then a warning line for values that were not finite and one
    // for a calibration that ended out of range (Err 999999). The thread that runs the command.
    void Summary(const RunSummary& summary);
    // The same, beside the true values, with the error in percent. The thread that runs the
    // command.
    void Summary(const RunSummary& summary, const TrueValues& truth);

    // For the styles, on the thread that runs the command: the output; whether every block is
    // printed; true once, for the first block's header.
    std::ostream& Out() { return out_; }
    bool PerBlock() const { return perBlock_; }
    bool TakeHeader() { return !std::exchange(headerDone_, true); }
    // A text column's number with `decimals` (exponent form where it would not fit), "-" when
    // not finite.
    std::string Column(double value, int decimals, const char* key);
    // A machine cell's number: fixed with `decimals` (the shortest exponent form from 1e15 on),
    // the style's `missing` when not finite.
    std::string Field(double value, int decimals, const char* key);
    // Field of a true value at three decimals; `missing` when there is none.
    std::string OptionalField(const std::optional<double>& value, const char* key);
    // The reading's error against `truth` in percent, "+1.25 %", for a text column; "-" when
    // there is no true value.
    std::string ErrorPercent(double reading, const std::optional<double>& truth);

  private:
    void NotFinite(const char* key);
    void Warn(const RunSummary& summary);

    std::ostream& out_;
    std::ostream& err_;
    const ReadingStyle* style_;
    bool perBlock_;
    bool headerDone_ = false;
    std::vector<const char*> notFinite_;  // keys of the values printed as not finite
};
