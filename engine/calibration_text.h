#pragma once

#include <istream>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The pieces the calibration files share: numbers written to the digits that restore them,
// "key value" lines up to an end line, and a file written whole or not at all.

// The first line of each kind of calibration file.
inline constexpr const char* VECTOR_CALIBRATION_HEADER = "QX vector calibration 1";
inline constexpr const char* SWEEP_CALIBRATION_HEADER = "QX sweep calibration 1";

// `v` with 17 significant digits, which read back to the same double. Any thread.
std::string ExactNumber(double v);
// Exactly `count` finite numbers separated by spaces into `out`; false otherwise. Any thread.
bool ReadNumbers(const std::string& text, double* out, int count);
// Every number in `text` (finite, separated by spaces) into `out`; false when a word is no
// number. Any thread.
bool ReadNumberList(const std::string& text, std::vector<double>& out);
// `v` with `unit`, to as many digits (10 to 17) as it takes to tell it from `other`. Any thread.
std::string ToldApart(double v, double other, const char* unit);
// A device as a context difference names it: 'name', or "(recordings)" for none. Any thread.
std::string DeviceNamed(const std::string& name);

// The differences between the context a calibration was learnt in and a run's, one line each
// ("R serial: 100 ohm, now 99 ohm"), in the order they are noted. Any thread.
class ContextDifferenceList {
  public:
    // Notes `what` as "was, now" unless `same`.
    void Text(bool same, const std::string& what, const std::string& was, const std::string& now);
    // Notes a number that differs, each to the digits that tell it from the other.
    void Number(double learnt, double run, const std::string& what, const char* unit);
    // Notes the devices when the run names any (a run from recordings names none).
    void Devices(const std::string& learntInput, const std::string& learntOutput,
                 const std::string& runInput, const std::string& runOutput);
    // Notes Reverse Input, the known resistor and, for the same resistor, its tolerance.
    void ReverseAndLoad(int learntReverse, int runReverse, double learntLoad, double runLoad,
                        double learntTolerance, double runTolerance);
    std::vector<std::string> Lines() && { return std::move(lines_); }

  private:
    std::vector<std::string> lines_;
};

// Reads "key value" lines from `in` up to the line "end" into `fields`; every one of `keys` once
// and no other. Returns an empty string, or one phrase saying what is wrong (an unknown field,
// one appearing twice or missing, no end line). Any thread.
std::string ReadFields(std::istream& in, const std::vector<const char*>& keys,
                       std::map<std::string, std::string>& fields);

// Writes `text` to `path` whole or not at all (a temporary file beside it, renamed over it),
// creating missing folders. Returns an empty string, or one line saying what failed. Any
// thread; blocks on the file system.
std::string WriteWholeFile(const std::string& path, const std::string& text);
// The whole of the file at `path` into `text`; false when it cannot be read. Any thread; blocks
// on the file system.
bool ReadWholeFile(const std::string& path, std::string& text);
