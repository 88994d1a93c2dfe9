/*
 * Holds the helpers shared by the calibration files. It writes doubles with enough digits to read
 * back exactly and reads number words back. It reads "key value" lines up to an end line, and
 * writes a file through a temporary that is renamed over the target. ReadNumber is the one word
 * parser behind ReadNumbers and ReadNumberList, so both accept the same forms.
 * ContextDifferenceList adds lines only through Text, so Number, Devices and ReverseAndLoad
 * produce a line only for a difference.
 */
#include "engine/calibration_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <system_error>

namespace {

constexpr const char* END = "end";

// The next word of `in` as a finite number into `out`; false at the end or on another word.
bool ReadNumber(std::istringstream& in, double& out, bool& ended) {
    std::string word;
    // `ended` tells running out of words apart from a bad word, which ReadNumberList relies on.
    ended = !(in >> word);
    if (ended) {
        return false;
    }
    char* end = nullptr;
    // strtod only sets errno, so it is cleared first. strtod must consume the whole word ("1.5x"
    // fails), must not report ERANGE ("1e400" fails), and must give a finite value ("inf" and
    // "nan" fail).
    errno = 0;
    out = std::strtod(word.c_str(), &end);
    return end != word.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(out);
}

}  // namespace

std::string ExactNumber(double v) {
    char text[40];
    // Seventeen significant digits are enough to restore any IEEE double, and 40 characters hold
    // the sign, digits, point and exponent.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

bool ReadNumbers(const std::string& text, double* out, int count) {
    std::istringstream in(text);
    // With the classic locale, splitting into words does not depend on the user's locale.
    in.imbue(std::locale::classic());
    bool ended = false;
    for (int i = 0; i < count; ++i) {
        if (!ReadNumber(in, out[i], ended)) {
            return false;
        }
    }
    std::string rest;
    // Any word left after `count` numbers fails. For example, "1 2 3" with a count of 2 fails.
    return !(in >> rest);
}

bool ReadNumberList(const std::string& text, std::vector<double>& out) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    out.clear();
    double v = 0.0;
    bool ended = false;
    while (ReadNumber(in, v, ended)) {
        out.push_back(v);
    }
    // Returns true only if the loop stopped at the end of the text. So "1 2 x" gives false with
    // `out` holding 1 and 2, and empty text gives true with `out` empty.
    return ended;
}

std::string ToldApart(double v, double other, const char* unit) {
    char text[48];
    char otherText[48];
    // Starts at 10 digits and adds digits until the two texts differ, up to 17. For example, 100
    // against 99 stops at 10 and gives "100". Equal values run to 17 digits.
    for (int digits = 10; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        std::snprintf(otherText, sizeof otherText, "%.*g", digits, other);
        if (std::strcmp(text, otherText) != 0) {
            break;
        }
    }
    return std::string(text) + unit;
}

std::string DeviceNamed(const std::string& name) {
    return name.empty() ? "(recordings)" : "'" + name + "'";
}

std::string ReadFields(std::istream& in, const std::vector<const char*>& keys,
                       std::map<std::string, std::string>& fields) {
    std::string line;
    bool ended = false;
    // Lines after the first "end" stay unread in `in`. A line without a space becomes a key with
    // an empty value, and fields read before an error stay in `fields`.
    while (std::getline(in, line)) {
        if (line == END) {
            ended = true;
            break;
        }
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        bool known = false;
        for (const char* k : keys) {
            known = known || key == k;
        }
        if (!known) {
            return "unknown field '" + key + "'";
        }
        // emplace keeps the first value of a key and reports a repeated key here.
        if (!fields.emplace(key, value).second) {
            return "the field '" + key + "' appears twice";
        }
    }
    if (!ended) {
        return "cut short: the end line is missing";
    }
    for (const char* k : keys) {
        if (fields.find(k) == fields.end()) {
            return "the field '" + std::string(k) + "' is missing";
        }
    }
    return {};
}

// Creates the parent folders first. The target is touched only by the final rename, and the
// temporary is removed on any failure.
std::string WriteWholeFile(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            return "cannot create the folder " + target.parent_path().string() + ": " +
                   ec.message();
        }
    }
    // A ".part" file left over from an earlier run is truncated and reused.
    const fs::path temporary = target.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing before the state check makes a failed buffered write show up while the stream
        // is still open.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            return "cannot write " + temporary.string();
        }
    }
    // The inner block has closed the stream, so the whole text is on disk before the rename.
    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return "cannot write " + path + ": " + ec.message();
    }
    return {};
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    // Opened in binary mode so the bytes arrive unchanged. An empty file gives true and empty
    // text.
    text = all.str();
    return true;
}

void ContextDifferenceList::Text(bool same, const std::string& what, const std::string& was,
                                 const std::string& now) {
    if (!same) {
        lines_.push_back(what + ": " + was + ", now " + now);
    }
}

void ContextDifferenceList::Number(double learnt, double run, const std::string& what,
                                   const char* unit) {
    // Each side is shown with as many digits as it takes to tell it from the other, so 100 and
    // 100.0000000001 do not both print as "100".
    Text(learnt == run, what, ToldApart(learnt, run, unit), ToldApart(run, learnt, unit));
}

void ContextDifferenceList::Devices(const std::string& learntInput, const std::string& learntOutput,
                                    const std::string& runInput, const std::string& runOutput) {
    // A run from recordings names no devices, so the devices are not compared.
    if (runInput.empty() && runOutput.empty()) {
        return;
    }
    Text(learntInput == runInput, "the input device", DeviceNamed(learntInput),
         DeviceNamed(runInput));
    Text(learntOutput == runOutput, "the output device", DeviceNamed(learntOutput),
         DeviceNamed(runOutput));
}

void ContextDifferenceList::ReverseAndLoad(int learntReverse, int runReverse, double learntLoad,
                                           double runLoad, double learntTolerance,
                                           double runTolerance) {
    Text(learntReverse == runReverse, "Reverse Input", learntReverse != 0 ? "on" : "off",
         runReverse != 0 ? "on" : "off");
    const auto load = [](double ohms, double other) {
        return ohms > 0.0 ? ToldApart(ohms, other, " ohm") : std::string("none");
    };
    Text(learntLoad == runLoad, "the known resistor", load(learntLoad, runLoad),
         load(runLoad, learntLoad));
    // The tolerance is compared only for the same positive resistor. When there is no resistor, or
    // a different one, the resistor line already covers the difference.
    if (learntLoad > 0.0 && learntLoad == runLoad) {
        Number(learntTolerance, runTolerance, "the known resistor's tolerance", " %");
    }
}
