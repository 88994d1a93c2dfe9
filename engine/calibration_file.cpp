/*
 * Turns a stored vector calibration and the context it was learnt in into "key value" text and
 * back, and reports how that context differs from a run's. CalibrationText writes the fields in a
 * fixed order. ParseCalibration checks the header, hands the remaining lines to ReadFields, then
 * converts each field and checks its range and consistency, stopping at the first failure with a
 * one-line error. SaveCalibration and LoadCalibration wrap these in whole-file writes and reads.
 * ContextDifferences, DefaultCalibrationPath and CalibrationAge help a caller decide whether and
 * how to offer a loaded calibration.
 */
#include "engine/calibration_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

#include "engine/calibration_text.h"

// The text, one field a line:
//     QX vector calibration 1
//     saved 1797150000
//     input-device <name to the end of the line>
//     ...
//     open 1 <re> <im> <sigma> <re> <im> <sigma>   (0 and no numbers when not learnt)
//     end
// Numbers are written with 17 significant digits, which read back to the same double.

namespace {

constexpr const char* HEADER = VECTOR_CALIBRATION_HEADER;
constexpr const char* END = "end";

// A step line is "0" when the step was not learnt. Otherwise it is "1" followed by three numbers
// per tone (real part, imaginary part, sigma), which gives 3 * VECTOR_TONES numbers in all.
std::string Step(bool has, const ComplexEstimate* values) {
    std::string line = has ? "1" : "0";
    if (has) {
        for (int k = 0; k < VECTOR_TONES; ++k) {
            line += " " + ExactNumber(values[k].value.real()) + " " +
                    ExactNumber(values[k].value.imag()) + " " + ExactNumber(values[k].sigma);
        }
    }
    return line;
}

// Accepts only "0", or "1 " followed by exactly 3 * VECTOR_TONES finite numbers. "1" alone or an
// extra word fails. On failure `values` may be partly written, but ParseCalibration then returns a
// fresh result from Failed.
bool ReadStep(const std::string& text, bool& has, ComplexEstimate* values) {
    if (text == "0") {
        has = false;
        return true;
    }
    if (text.rfind("1 ", 0) != 0) {
        return false;
    }
    double n[3 * VECTOR_TONES];
    if (!ReadNumbers(text.substr(2), n, 3 * VECTOR_TONES)) {
        return false;
    }
    for (int k = 0; k < VECTOR_TONES; ++k) {
        values[k] = {{n[3 * k], n[3 * k + 1]}, n[3 * k + 2]};
        // ReadNumbers has already refused non-finite numbers, so this test refuses a negative
        // sigma.
        if (!(values[k].sigma >= 0.0)) {
            return false;
        }
    }
    has = true;
    return true;
}

// The result keeps ok false and a default calibration, so a failed read never exposes half-parsed
// values.
CalibrationRead Failed(std::string error) {
    CalibrationRead r;
    r.error = std::move(error);
    return r;
}

}  // namespace

// Each device name runs to the end of its line, because ReadFields splits each line only at its
// first space.
std::string CalibrationText(const StoredCalibration& c) {
    const CalibrationContext& x = c.context;
    std::string t;
    t += std::string(HEADER) + "\n";
    t += "saved " + std::to_string(c.savedAt) + "\n";
    t += "input-device " + x.inputDevice + "\n";
    t += "output-device " + x.outputDevice + "\n";
    t += "sample-rate " + std::to_string(x.sampleRate) + "\n";
    t += "output-level-db " + ExactNumber(x.outputLevelDb) + "\n";
    t += "rserial-ohm " + ExactNumber(x.seriesResistance) + "\n";
    t += "tones-hz " + ExactNumber(x.frequencies[0]) + " " + ExactNumber(x.frequencies[1]) + "\n";
    t += "reverse-input " + std::to_string(x.reverseInput) + "\n";
    t += "load-ohm " + ExactNumber(x.loadOhms) + "\n";
    t += "load-tolerance-percent " + ExactNumber(x.loadTolerancePercent) + "\n";
    t += "open " + Step(c.values.hasOpen, c.values.open) + "\n";
    t += "short " + Step(c.values.hasShort, c.values.shortCircuit) + "\n";
    t += "load " + Step(c.values.hasLoad, c.values.load) + "\n";
    t += std::string(END) + "\n";
    return t;
}

CalibrationRead ParseCalibration(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // If the text is empty, `line` stays empty and the header check below refuses it.
    if (std::getline(in, line) && line == SWEEP_CALIBRATION_HEADER) {
        return Failed("a sweep's calibration, not one of the two tones");
    }
    if (line != HEADER) {
        return Failed("not a calibration (its first line is not '" + std::string(HEADER) + "')");
    }
    // ReadFields requires each of these keys exactly once, in any order, and refuses any other
    // key.
    static const std::vector<const char*> KEYS = {
        "saved",       "input-device", "output-device", "sample-rate", "output-level-db",
        "rserial-ohm", "tones-hz",     "reverse-input", "load-ohm",    "load-tolerance-percent",
        "open",        "short",        "load"};
    std::map<std::string, std::string> fields;
    const std::string wrong = ReadFields(in, KEYS, fields);
    if (!wrong.empty()) {
        return Failed(wrong);
    }
    CalibrationRead r;
    StoredCalibration& c = r.calibration;
    CalibrationContext& x = c.context;
    x.inputDevice = fields["input-device"];
    x.outputDevice = fields["output-device"];
    double n[2];
    // A field must hold exactly one finite number, and `out` is written only on success.
    const auto number = [&](const char* key, double& out) {
        if (!ReadNumbers(fields[key], n, 1)) {
            return false;
        }
        out = n[0];
        return true;
    };
    // The integer fields are read as doubles so that ReadNumbers can validate them. They are
    // range-checked before the casts below.
    double saved = 0.0, rate = 0.0, reverse = 0.0;
    if (!number("saved", saved) || !number("sample-rate", rate) ||
        !number("output-level-db", x.outputLevelDb) || !number("rserial-ohm", x.seriesResistance) ||
        !number("reverse-input", reverse) || !number("load-ohm", x.loadOhms) ||
        !number("load-tolerance-percent", x.loadTolerancePercent) ||
        !ReadNumbers(fields["tones-hz"], x.frequencies, VECTOR_TONES)) {
        return Failed("a number is unreadable");
    }
    // The rate must be a whole number from 1 to 1e7, so the int cast is exact. Reverse must be 0
    // or 1. The bound |saved| < 1e15 keeps the int64 cast in range, with any fraction truncated
    // (12.7 becomes 12). R serial must be positive. A load of 0 means there is no load step.
    if (!(rate >= 1.0 && rate <= 1e7 && rate == std::floor(rate)) ||
        !(reverse == 0.0 || reverse == 1.0) || !(std::fabs(saved) < 1e15) ||
        !(x.seriesResistance > 0.0) || !(x.loadOhms >= 0.0)) {
        return Failed("a value is out of range");
    }
    x.sampleRate = static_cast<int>(rate);
    x.reverseInput = static_cast<int>(reverse);
    c.savedAt = static_cast<std::int64_t>(saved);
    if (!ReadStep(fields["open"], c.values.hasOpen, c.values.open) ||
        !ReadStep(fields["short"], c.values.hasShort, c.values.shortCircuit) ||
        !ReadStep(fields["load"], c.values.hasLoad, c.values.load)) {
        return Failed("a step's ratios are unreadable");
    }
    // A load step must exist exactly when a known resistor is given. For example, load-ohm 0 with
    // "load 1 ..." fails, and so does load-ohm 50 with "load 0".
    if (c.values.hasLoad != (x.loadOhms > 0.0)) {
        return Failed("the load step and the known resistor disagree");
    }
    // The resistor value is copied into the values so they carry it with them.
    c.values.loadOhms = x.loadOhms;
    r.ok = true;
    return r;
}

std::string SaveCalibration(const std::string& path, const StoredCalibration& calibration) {
    return WriteWholeFile(path, CalibrationText(calibration));
}

// Both read and parse errors are prefixed with the path, for example "<path>: cannot be read".
CalibrationRead LoadCalibration(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) {
        return Failed(path + ": cannot be read");
    }
    CalibrationRead r = ParseCalibration(text);
    if (!r.ok) {
        r.error = path + ": " + r.error;
    }
    return r;
}

// Each comparison is exact, so any difference between two doubles, however small, is noted. The
// device and output-level checks are skipped when the run names no device, that is, a run from
// recordings.
std::vector<std::string> ContextDifferences(const CalibrationContext& learnt,
                                            const CalibrationContext& run) {
    ContextDifferenceList d;
    d.Devices(learnt.inputDevice, learnt.outputDevice, run.inputDevice, run.outputDevice);
    d.Text(learnt.sampleRate == run.sampleRate, "the sample rate",
           std::to_string(learnt.sampleRate) + " Hz", std::to_string(run.sampleRate) + " Hz");
    if (!run.inputDevice.empty() || !run.outputDevice.empty()) {
        d.Number(learnt.outputLevelDb, run.outputLevelDb, "the output level", " dB");
    }
    d.Number(learnt.seriesResistance, run.seriesResistance, "R serial", " ohm");
    d.Number(learnt.frequencies[0], run.frequencies[0], "the first tone", " Hz");
    d.Number(learnt.frequencies[1], run.frequencies[1], "the second tone", " Hz");
    d.ReverseAndLoad(learnt.reverseInput, run.reverseInput, learnt.loadOhms, run.loadOhms,
                     learnt.loadTolerancePercent, run.loadTolerancePercent);
    return std::move(d).Lines();
}

// XDG_DATA_HOME is used only when it is an absolute path. An empty result, with HOME unset or
// empty, means there is no path.
std::string DefaultCalibrationPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    if (data != nullptr && data[0] == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            return {};
        }
        folder = std::string(home) + "/.local/share";
    }
    return folder + "/Brennadel/QX/calibration.txt";
}

// Under 120 s the age is shown in seconds, under 7200 s in minutes, under 172800 s in hours to one
// decimal, and otherwise in days, all rounded. For example, 5400 s gives "90 min", 12600 s gives
// "3.5 h" and 200000 s gives "2 days". A `now` earlier than `savedAt` gives the clock message.
std::string CalibrationAge(std::int64_t savedAt, std::int64_t now) {
    const double s = static_cast<double>(now - savedAt);
    char text[32];
    if (s < 0.0) {
        return "a time to come (the clock moved back)";
    }
    if (s < 120.0) {
        std::snprintf(text, sizeof text, "%.0f s", s);
    } else if (s < 7200.0) {
        std::snprintf(text, sizeof text, "%.0f min", s / 60.0);
    } else if (s < 172800.0) {
        std::snprintf(text, sizeof text, "%.1f h", s / 3600.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f days", s / 86400.0);
    }
    return text;
}
