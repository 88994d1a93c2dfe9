#pragma once

#include <complex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/unit_text.h"
#include "writers/format_id.h"
#include "writers/reading_format.h"
#include "writers/vector_result.h"

// The modelled device's impedance at each tone, for comparison.
struct VectorTruth {
    std::string description;  // the device and the run's parameters, one line
    std::complex<double> z[VECTOR_TONES];
};

class VectorPrinter;

// How one format writes a vector run's readings; an entry of the list of formats points to it.
// Its functions run on the thread that runs the command.
struct VectorStyle {
    const char* missing;       // a machine cell's text for a value that is not finite
    const char* missingWords;  // what the warning says of such values: "left empty"
    // Writes one block (its number in the run from 1, its stage, its first tone), and the
    // header before the first.
    void (*block)(VectorPrinter& printer, int number, VectorStage stage,
                  const VectorReading& reading);
    // Writes the reading, beside the true values when given.
    void (*summary)(VectorPrinter& printer, const VectorResult& result,
                    const std::optional<VectorTruth>& truth);
};

inline constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// What a block is: "reading", "settling", "clipped" or "no reading". Any thread.
const char* VectorBlockState(const VectorReading& reading);

// |measured - truth| / |truth| in percent. Any thread.
double VectorErrorPercent(std::complex<double> measured, std::complex<double> truth);

// Writes the readings of a vector run in one output format. Text shows each value at the digits
// its uncertainty supports; CSV and JSON hold every number in the shortest form that reads back
// as itself, null (JSON) or empty (CSV) for one that is not finite, named in a warning on `err`.
// The thread that runs the command.
class VectorPrinter {
  public:
    // Prints to `out`, warnings to `err`; with `perBlock` every block comes before the reading,
    // with `verbose` each term of the stated uncertainty after it; text's units spelled for
    // `charset`. The thread that runs the command.
    VectorPrinter(std::ostream& out, std::ostream& err, FormatId format, bool perBlock,
                  bool verbose, Charset charset);

    // Prints one block (its number in the run from 1, its stage, its first tone) when every
    // block is wanted. The thread that runs the command.
    void Block(int number, VectorStage stage, const VectorReading& reading);
    // Prints the reading, beside the true values when given, then a warning line for each
    // calibration step not settled, a device stage that ended settling, and values that were
    // not finite. The thread that runs the command.
    void Summary(const VectorResult& result, const std::optional<VectorTruth>& truth = {});

    // For the styles, on the thread that runs the command: the output; whether every block is
    // printed; whether each term of the uncertainty is wanted; the character set of text; true
    // once, for the first block's header.
    std::ostream& Out() { return out_; }
    bool PerBlock() const { return perBlock_; }
    bool Verbose() const { return verbose_; }
    Charset TextCharset() const { return charset_; }
    bool TakeHeader() { return !std::exchange(headerDone_, true); }
    // A machine cell's number, the shortest that reads back as itself; the style's `missing`,
    // named in the warning, when not finite.
    std::string Number(double value, const char* key);

  private:
    void Warn(const VectorResult& result);

    std::ostream& out_;
    std::ostream& err_;
    const VectorStyle* style_;
    bool perBlock_;
    bool verbose_;
    Charset charset_;
    bool headerDone_ = false;
    std::vector<std::string> notFinite_;  // keys of the values written as not finite
};
