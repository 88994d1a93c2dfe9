#pragma once

#include <complex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "writers/reading_format.h"
#include "writers/unit_text.h"
#include "writers/vector_result.h"

// The modelled device's impedance at each tone, for comparison.
struct VectorTruth {
    std::string description;  // the device and the run's parameters, one line
    std::complex<double> z[VECTOR_TONES];
};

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

  private:
    std::string Number(double value, const char* key);
    void Text(const VectorResult& result, const std::optional<VectorTruth>& truth);
    void Csv(const VectorResult& result, const std::optional<VectorTruth>& truth);
    void Json(const VectorResult& result, const std::optional<VectorTruth>& truth);
    void Warn(const VectorResult& result);

    std::ostream& out_;
    std::ostream& err_;
    FormatId format_;
    bool perBlock_;
    bool verbose_;
    Charset charset_;
    bool headerDone_ = false;
    std::vector<std::string> notFinite_;  // keys of the values written as not finite
};
