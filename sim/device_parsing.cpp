// The text form of a device, with the ranges the model handles.
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/quantity_text.h"
#include "sim/device_under_test.h"

namespace {

// How a value's suffix is read.
enum class Suffix {
    // For a Prefixed value SuffixScale returns ParseUnitSuffix's factor alone. Only the first
    // entry of `units` matters, through its typed tag; SyntaxHint prints that entry's text.
    Prefixed,  // an optional SI prefix, then optionally the unit, as ParseUnitSuffix reads them
    None,      // a bare number
    Listed,    // exactly one of `units`, each with its own scale
};

// For a Listed value `text` is matched exactly, and an empty text lets a bare number through with
// that entry's scale.
struct Unit {
    const char* text;
    double scale;
    TypedUnit typed = TypedUnit::None;  // for a Prefixed value
};

// A named value: its suffix rule, scale to SI, accepted range (SI) and that range in words.
struct Quantity {
    // `low` and `high` are checked against number times scale. For the gram quantities that value
    // is in grams, and ParseSpeaker converts it to kilograms afterwards.
    const char* name;
    Suffix suffix;
    std::span<const Unit> units;
    double low, high;
    const char* range;
};

constexpr Unit kOhm[] = {{"ohm", 1.0, TypedUnit::Ohm}};
constexpr Unit kHenry[] = {{"H", 1.0, TypedUnit::Henry}};
constexpr Unit kFarad[] = {{"F", 1.0, TypedUnit::Farad}};
constexpr Unit kHertz[] = {{"Hz", 1.0, TypedUnit::Hertz}};
constexpr Unit kGram[] = {{"g", 1.0, TypedUnit::Gram}};
// A bare area is in square centimetres: "50" gives 50 × 1e-4 = 0.005 m2.
constexpr Unit kArea[] = {
    {"", 1e-4}, {"cm2", 1e-4}, {"cm\xC2\xB2", 1e-4}, {"m2", 1.0}, {"m\xC2\xB2", 1.0}};
// A bare length is in millimetres and, on the next line, a bare volume is in litres; both are
// scaled to metres and cubic metres.
constexpr Unit kLength[] = {{"", 1e-3}, {"mm", 1e-3}, {"cm", 1e-2}, {"m", 1.0}};
constexpr Unit kVolume[] = {{"", 1e-3}, {"l", 1e-3}, {"L", 1e-3}, {"m3", 1.0}, {"m\xC2\xB3", 1.0}};

// The ranges keep every pole of the circuit and every input value within what the modelled
// card computes to full precision.
constexpr Quantity kResistance{"R", Suffix::Prefixed, kOhm, 0.0, 1e9, "0 to 1 Gohm"};
// R may be 0 here while L and C may not; ParseComponents demands an R above 0 only for a parallel
// pair.
constexpr Quantity kInductance{"L", Suffix::Prefixed, kHenry, 1e-12, 1e3, "1 pH to 1 kH"};
constexpr Quantity kCapacitance{"C", Suffix::Prefixed, kFarad, 1e-15, 10.0, "1 fF to 10 F"};
// The order here must match SpeakerIndex below, because ParseSpeaker finds an entry by name and
// then stores and checks it by that index.
constexpr Quantity kSpeakerQuantities[] = {
    {"Re", Suffix::Prefixed, kOhm, 1e-3, 1e4, "1 mohm to 10 kohm"},
    {"Le", Suffix::Prefixed, kHenry, 0.0, 1.0, "0 to 1 H"},
    {"fs", Suffix::Prefixed, kHertz, 1.0, 2e4, "1 Hz to 20 kHz"},
    {"Qms", Suffix::None, {}, 0.05, 1e3, "0.05 to 1000"},
    {"Qes", Suffix::None, {}, 0.01, 1e3, "0.01 to 1000"},
    {"Mms", Suffix::Prefixed, kGram, 1e-3, 1e4, "1 mg to 10 kg"},
    {"added", Suffix::Prefixed, kGram, 0.0, 1e4, "0 to 10 kg"},
    {"Sd", Suffix::Listed, kArea, 1e-6, 2.0, "0.01 cm2 to 20000 cm2"},
    {"diameter", Suffix::Listed, kLength, 1e-3, 1.6, "1 mm to 1600 mm"},
    {"L2", Suffix::Prefixed, kHenry, 1e-7, 1.0, "0.1 uH to 1 H"},
    {"R2", Suffix::Prefixed, kOhm, 1e-3, 1e4, "1 mohm to 10 kohm"},
    {"Krm", Suffix::None, {}, 1e-6, 10.0, "0.000001 to 10"},
    {"Erm", Suffix::None, {}, 0.05, 1.0, "0.05 to 1"},
    {"Kxm", Suffix::None, {}, 1e-6, 10.0, "0.000001 to 10"},
    {"Exm", Suffix::None, {}, 0.05, 1.0, "0.05 to 1"},
    {"box", Suffix::Listed, kVolume, 1e-5, 10.0, "0.01 l to 10000 l"},
};
enum SpeakerIndex {
    kRe,
    kLe,
    kFs,
    kQms,
    kQes,
    kMms,
    kAdded,
    kSd,
    kDiameter,
    kL2,
    kR2,
    kKrm,
    kErm,
    kKxm,
    kExm,
    kBox,
    kSpeakerCount
};

// The scale of `suffix` under `q`'s rule; 0 when the suffix is not one it takes.
double SuffixScale(const Quantity& q, std::string_view suffix) {
    // A return of 0 means rejection, since ParseValue treats a zero scale as a syntax error.
    switch (q.suffix) {
        case Suffix::None:
            return suffix.empty() ? 1.0 : 0.0;
        case Suffix::Listed:
            for (const Unit& unit : q.units) {
                if (suffix == unit.text) {
                    return unit.scale;
                }
            }
            return 0.0;
        case Suffix::Prefixed: {
            double factor = 0.0;
            TypedUnit unit = TypedUnit::None;
            if (!ParseUnitSuffix(suffix, factor, unit)) {
                return 0.0;
            }
            // A suffix that names no unit passes, as does the quantity's own unit. Any other unit,
            // such as H given for a resistance, gives 0.
            const bool unitFits =
                unit == TypedUnit::None || (!q.units.empty() && unit == q.units.front().typed);
            return unitFits ? factor : 0.0;
        }
    }
    return 0.0;
}

// Length of the decimal number at the start of `text`: [+-] digits [. digits] [e [+-] digits],
// with a digit before or after the point. No hexadecimal, no nan or inf.
std::size_t DecimalLength(std::string_view text) {
    // Digits before and after the point are counted together. So "5.", ".5" and "5" are numbers,
    // while "." or "+" alone return 0. For example "4.7u" gives 3 and "1e-3k" gives 4.
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // `mark` keeps the position of the e, so an exponent without digits goes back to the
        // suffix: "2E-" returns 1, leaving the suffix "E-".
        const std::size_t mark = i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            i = mark;  // "5e" is a number followed by the suffix "e"
        }
    }
    return i;
}

// Builds the format part of an error message from the same tables that SuffixScale reads, so a
// unit added to a table also appears in the hint.
std::string SyntaxHint(const Quantity& q) {
    switch (q.suffix) {
        case Suffix::None:
            return "a decimal number";
        case Suffix::Listed: {
            // The plain ASCII spellings; the ones with a superscript two are their twins.
            std::string units;
            for (const Unit& unit : q.units) {
                const std::string_view text(unit.text);
                // Empty entries are skipped, as are those whose last byte is not ASCII; for kArea
                // this lists "cm2, m2".
                if (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
                    units += units.empty() ? "" : ", ";
                    units += text;
                }
            }
            return "a decimal number with an optional " + units;
        }
        case Suffix::Prefixed:
            return std::string("a decimal number with an optional f p n u m k M G T") +
                   (q.units.empty() ? "" : std::string(" and ") + q.units.front().text);
    }
    return {};
}

// Reads "10m", "4.7u", "1e3", "12g" as `q` says into SI units; on failure sets `error`.
bool ParseValue(const Quantity& q, const std::string& token, std::string_view text, double& value,
                std::string& error) {
    // A text with no leading number gets scale 0 without calling SuffixScale, so it fails below
    // with the syntax message.
    const std::size_t length = DecimalLength(text);
    const double scale = length == 0 ? 0.0 : SuffixScale(q, text.substr(length));
    double number = 0.0;
    std::string_view digits = text.substr(0, length);
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);  // from_chars takes no plus sign
    }
    const auto [end, status] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // On result_out_of_range, from_chars still consumes the whole number. So "1e999" passes this
    // check and is reported below as out of range, while any other failure is a syntax error.
    if (scale == 0.0 || end != digits.data() + digits.size() ||
        (status != std::errc() && status != std::errc::result_out_of_range)) {
        error = "bad value in \"" + token + "\" (" + SyntaxHint(q) + ")";
        return false;
    }
    value = number * scale;
    // Out of the double range (1e999) or of the model's: the same message.
    if (status == std::errc::result_out_of_range || !std::isfinite(value) || value < q.low ||
        value > q.high) {
        // One message covers an unparsable magnitude, a product of number and scale that is not
        // finite, and a value outside [low, high]. The bounds themselves are accepted.
        error = "bad value in \"" + token + "\": the model takes " + q.name + " from " + q.range;
        return false;
    }
    return true;
}

struct Token {
    std::string text, name, value;
};

// Splits at the first '=' only, so later '=' signs stay in the value. A word without '=', or one
// starting with it, is not a token.
bool SplitToken(const std::string& word, Token& token) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    token = {word, word.substr(0, eq), word.substr(eq + 1)};
    return true;
}

bool ParseSpeaker(const std::vector<std::string>& words, DeviceUnderTest& device,
                  std::string& error) {
    // Zero-initialised, so optional values that are not given reach the driver as 0: Le, the added
    // mass, and the L2/R2 pair or the power-law terms.
    double values[kSpeakerCount] = {};
    bool seen[kSpeakerCount] = {};
    bool keyword = false;
    for (const std::string& word : words) {
        // The keyword may stand anywhere among the words but only once; ParseDeviceSpec sends the
        // words here only when it is present.
        if (word == "speaker") {
            if (keyword) {
                error = "\"speaker\" given twice";
                return false;
            }
            keyword = true;
            continue;
        }
        Token token;
        int index = -1;
        if (SplitToken(word, token)) {
            // Names compare case-sensitively, so "re=8" is an unknown part.
            for (int i = 0; i < kSpeakerCount; ++i) {
                if (token.name == kSpeakerQuantities[i].name) {
                    index = i;
                }
            }
        }
        if (index < 0) {
            error = "unknown part \"" + word +
                    "\" (a speaker takes Re=, Le=, fs=, Qms=, Qes=, Mms=, added=, Sd=, "
                    "diameter=, L2=, R2=, Krm=, Erm=, Kxm=, Exm= or box=)";
            return false;
        }
        // Duplicates are caught before parsing, so the first value is never overwritten.
        if (seen[index]) {
            error = token.name + " given twice";
            return false;
        }
        if (!ParseValue(kSpeakerQuantities[index], word, token.value, values[index], error)) {
            return false;
        }
        seen[index] = true;
    }
    // These checks run only after every word has parsed, so a bad value is reported before a
    // missing one. The checks that follow report only the first conflict they meet, in the order
    // written.
    for (int required : {kRe, kFs, kQms, kQes}) {
        if (!seen[required]) {
            error = std::string("a speaker needs ") + kSpeakerQuantities[required].name +
                    "= (Re, fs, Qms and Qes are required)";
            return false;
        }
    }
    if (seen[kAdded] && !seen[kMms]) {
        error = "added= needs the moving mass Mms= to move fs";
        return false;
    }
    if (seen[kSd] && seen[kDiameter]) {
        error = "give Sd= or diameter=, not both";
        return false;
    }
    if (seen[kL2] != seen[kR2]) {
        error = "L2= and R2= go together (R2 lies across L2)";
        return false;
    }
    // The bools add as 0 or 1, so the count is 0 to 4, and only none or all four are accepted.
    const int powerLaw = seen[kKrm] + seen[kErm] + seen[kKxm] + seen[kExm];
    if (powerLaw != 0 && powerLaw != 4) {
        error = "a power-law coil needs all of Krm=, Erm=, Kxm= and Exm=";
        return false;
    }
    if (powerLaw != 0 && seen[kL2]) {
        error = "give L2= and R2= or the power-law Krm=, Erm=, Kxm=, Exm=, not both";
        return false;
    }
    // A box needs the mass and the cone area; that Sd and diameter are not both given was already
    // checked above.
    if (seen[kBox] && (!seen[kMms] || !(seen[kSd] || seen[kDiameter]))) {
        error = "box= needs Mms= and Sd= or diameter= (for the air's stiffness on the cone)";
        return false;
    }
    Loudspeaker driver;
    driver.re = values[kRe];
    driver.l2 = values[kL2];
    driver.r2 = values[kR2];
    driver.krm = values[kKrm];
    driver.erm = values[kErm];
    driver.kxm = values[kKxm];
    driver.exm = values[kExm];
    driver.boxVolume = values[kBox];
    driver.le = values[kLe];
    driver.fs = values[kFs];
    driver.qms = values[kQms];
    driver.qes = values[kQes];
    // Masses were parsed in grams, range bounds included, so "12g" becomes 0.012 kg here.
    driver.mms = values[kMms] * 1e-3;  // grams
    driver.addedMass = values[kAdded] * 1e-3;
    const double radius = 0.5 * values[kDiameter];
    // A diameter of 150, in mm by default, parses to 0.15 m; the radius is 0.075 and Sd = pi ×
    // 0.075² ≈ 0.0177 m².
    driver.sd = seen[kDiameter] ? std::numbers::pi * radius * radius : values[kSd];
    device = DeviceUnderTest::Speaker(driver);
    return true;
}

bool ParseComponents(const std::vector<std::string>& tokens, DeviceUnderTest& device,
                     std::string& error) {
    bool parallel = false;
    bool hasR = false, hasL = false, hasC = false;
    double r = 0.0, l = 0.0, c = 0.0;
    for (const std::string& word : tokens) {
        if (word == "parallel") {
            if (parallel) {
                error = "\"parallel\" given twice";
                return false;
            }
            parallel = true;
            continue;
        }
        Token token;
        if (!SplitToken(word, token) || token.name.size() != 1) {
            error = "unknown part \"" + word +
                    "\" (expected R=, L=, C=, parallel, open, short or a speaker's values after "
                    "\"speaker\")";
            return false;
        }
        const char name = token.name[0];
        // The three pointers pick the flag, the value slot and the range by the one-letter name.
        // `quantity` falls back to kCapacitance for any other letter, but the null check below
        // rejects that letter before it is used.
        bool* seen = name == 'R' ? &hasR : name == 'L' ? &hasL : name == 'C' ? &hasC : nullptr;
        double* target = name == 'R' ? &r : name == 'L' ? &l : name == 'C' ? &c : nullptr;
        const Quantity* quantity = name == 'R'   ? &kResistance
                                   : name == 'L' ? &kInductance
                                                 : &kCapacitance;
        if (seen == nullptr) {
            error = "unknown part \"" + word + "\" (expected R=, L= or C=)";
            return false;
        }
        if (*seen) {
            error = std::string(1, name) + " given twice";
            return false;
        }
        if (!ParseValue(*quantity, word, token.value, *target, error)) {
            return false;
        }
        *seen = true;
    }
    if (hasL && hasC) {
        error = "give an L or a C, not both";
        return false;
    }
    if (parallel) {
        // A parallel pair needs R and exactly one of L or C. L and C together were already
        // rejected above, so hasL chooses between ParallelRL and ParallelRC.
        if (!hasR || !(hasL || hasC) || r <= 0.0) {
            error = "\"parallel\" needs an R greater than 0 and an L or a C";
            return false;
        }
        device = hasL ? DeviceUnderTest::ParallelRL(r, l) : DeviceUnderTest::ParallelRC(r, c);
        return true;
    }
    // Without "parallel" a missing R stays 0, so "L=1m" alone is SeriesRL(0, l) and "C=1u" alone
    // is SeriesRC(0, c).
    if (hasL) {
        device = DeviceUnderTest::SeriesRL(r, l);
    } else if (hasC) {
        device = DeviceUnderTest::SeriesRC(r, c);
    } else if (hasR) {
        device = DeviceUnderTest::Resistor(r);
    } else {
        error = "no component given";
        return false;
    }
    return true;
}

}  // namespace

bool ParseDeviceSpec(const std::string& spec, DeviceUnderTest& device, std::string& error) {
    // Words are split on whitespace, so a value cannot contain a space: "R = 10" gives three
    // words, and "R" fails as an unknown part.
    std::istringstream words(spec);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) {
        tokens.push_back(word);
    }
    if (tokens.empty()) {
        error = "empty device description";
        return false;
    }
    // "open" and "short" must stand alone; with other words they reach ParseComponents and are
    // rejected there as unknown parts.
    if (tokens.size() == 1 && (tokens[0] == "open" || tokens[0] == "short")) {
        device = tokens[0] == "open" ? DeviceUnderTest::Open() : DeviceUnderTest::Short();
        return true;
    }
    // One "speaker" anywhere sends every word to ParseSpeaker, which skips the keyword and rejects
    // R=, L= and C= as unknown parts.
    for (const std::string& token : tokens) {
        if (token == "speaker") {
            return ParseSpeaker(tokens, device, error);
        }
    }
    return ParseComponents(tokens, device, error);
}
