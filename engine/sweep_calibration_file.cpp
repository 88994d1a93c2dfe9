/*
 * Turns a stored sweep calibration into line-per-field text and back. SweepCalibrationText writes
 * the context, the plan and the open, short and load standards' steps. ParseSweepCalibration
 * reverses it in stages: the header, the keyed fields, the numbers and their ranges, the plan's
 * validity, then each standard's steps against the plan's frequencies. Save and Load wrap these
 * around whole-file writes and reads. SweepContextDifferences lists what differs between the
 * context a calibration was learnt in and the current run's.
 */
#include "engine/sweep_calibration_file.h"

#include <cmath>
#include <map>
#include <sstream>
#include <utility>

#include "engine/calibration_file.h"
#include "engine/calibration_text.h"

// The text, one field a line:
//     QX sweep calibration 1
//     saved 1797150000
//     input-device <name to the end of the line>
//     ...
//     timing <settle periods> <settle s> <window periods> <window s>
//     open <f> <re> <im> <sigma> <f> <re> <im> <sigma> ...   (one group per plan frequency)
//     load                                                   (empty without a load sweep)
//     end

namespace {

// A read holding only the message; each failing check below returns one at once.
SweepCalibrationRead Failed(std::string error) {
    SweepCalibrationRead r;
    r.error = std::move(error);
    return r;
}

// Each step adds a leading space and four numbers (frequency, ratio real, ratio imaginary, sigma),
// so an empty vector leaves its line as the bare key, which ParseSweepCalibration takes as no load
// sweep.
std::string Steps(const std::vector<StepRatio>& steps) {
    std::string line;
    for (const StepRatio& s : steps) {
        line += " " + ExactNumber(s.frequency) + " " + ExactNumber(s.ratio.value.real()) + " " +
                ExactNumber(s.ratio.value.imag()) + " " + ExactNumber(s.ratio.sigma);
    }
    return line;
}

// A standard's steps at the plan's `frequencies` (as played, within half a step of each);
// false when unreadable or at other ones.
bool ReadSteps(const std::string& text, const std::vector<double>& frequencies, int perOctave,
               std::vector<StepRatio>& steps) {
    std::vector<double> n;
    // Exactly four numbers per plan frequency; a missing or extra step fails the whole standard.
    if (!ReadNumberList(text, n) || n.size() != 4 * frequencies.size()) {
        return false;
    }
    steps.assign(frequencies.size(), {});
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        StepRatio& s = steps[k];
        s.frequency = n[4 * k];
        s.ratio = {{n[4 * k + 1], n[4 * k + 2]}, n[4 * k + 3]};
        // Each frequency must lie within half a plan step on a log2 axis: at 12 per octave,
        // |log2(f / fk)| < 1/24, about 2.9 %. The negated comparisons also reject NaN.
        if (!(s.frequency > 0.0) ||
            !(std::fabs(std::log2(s.frequency / frequencies[k])) < 0.5 / perOctave) ||
            !(s.ratio.sigma >= 0.0)) {
            return false;
        }
    }
    return true;
}

bool SameTiming(const SweepTiming& a, const SweepTiming& b) {
    return a.settlePeriods == b.settlePeriods && a.settleSeconds == b.settleSeconds &&
           a.windowPeriods == b.windowPeriods && a.windowSeconds == b.windowSeconds;
}

// "standard", "fast" (--fast) or "custom".
std::string TimingName(const SweepTiming& t) {
    // Exact comparison of all four timing values; a timing equal to neither preset is "custom".
    return SameTiming(t, SweepTiming{})       ? "standard"
           : SameTiming(t, FastSweepTiming()) ? "fast"
                                              : "custom";
}

}  // namespace

std::string SweepCalibrationText(const StoredSweepCalibration& c) {
    const SweepCalibrationContext& x = c.context;
    const SweepPlan& p = x.plan;
    std::string t;
    // The field order below follows the format comment above; the parser reads by key, not by
    // position.
    t += std::string(SWEEP_CALIBRATION_HEADER) + "\n";
    t += "saved " + std::to_string(c.savedAt) + "\n";
    t += "input-device " + x.inputDevice + "\n";
    t += "output-device " + x.outputDevice + "\n";
    t += "sample-rate " + ExactNumber(p.sampleRate) + "\n";
    t += "level-db " + ExactNumber(p.levelDb) + "\n";
    t += "from-hz " + ExactNumber(p.from) + "\n";
    t += "to-hz " + ExactNumber(p.to) + "\n";
    t += "per-octave " + std::to_string(p.perOctave) + "\n";
    t += "timing " + ExactNumber(p.timing.settlePeriods) + " " +
         ExactNumber(p.timing.settleSeconds) + " " + ExactNumber(p.timing.windowPeriods) + " " +
         ExactNumber(p.timing.windowSeconds) + "\n";
    t += "rserial-ohm " + ExactNumber(x.seriesResistance) + "\n";
    // Written as 0 or 1, the only values the parser accepts.
    t += "reverse-input " + std::to_string(x.reverseInput) + "\n";
    t += "load-ohm " + ExactNumber(x.loadOhms) + "\n";
    t += "load-tolerance-percent " + ExactNumber(x.loadTolerancePercent) + "\n";
    t += "open" + Steps(c.open) + "\n";
    t += "short" + Steps(c.shortCircuit) + "\n";
    t += "load" + Steps(c.load) + "\n";
    t += "end\n";
    return t;
}

SweepCalibrationRead ParseSweepCalibration(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // The two-tone calibration's header gets its own message before the general mismatch.
    if (std::getline(in, line) && line == VECTOR_CALIBRATION_HEADER) {
        return Failed("a calibration of the two tones, not of a sweep");
    }
    if (line != SWEEP_CALIBRATION_HEADER) {
        return Failed("not a sweep calibration (its first line is not '" +
                      std::string(SWEEP_CALIBRATION_HEADER) + "')");
    }
    // The keys ReadFields accepts; every other line after the header is read into `fields` under
    // these names.
    static const std::vector<const char*> KEYS = {"saved",
                                                  "input-device",
                                                  "output-device",
                                                  "sample-rate",
                                                  "level-db",
                                                  "from-hz",
                                                  "to-hz",
                                                  "per-octave",
                                                  "timing",
                                                  "rserial-ohm",
                                                  "reverse-input",
                                                  "load-ohm",
                                                  "load-tolerance-percent",
                                                  "open",
                                                  "short",
                                                  "load"};
    std::map<std::string, std::string> fields;
    const std::string wrong = ReadFields(in, KEYS, fields);
    if (!wrong.empty()) {
        return Failed(wrong);
    }
    SweepCalibrationRead r;
    StoredSweepCalibration& c = r.calibration;
    SweepCalibrationContext& x = c.context;
    SweepPlan& p = x.plan;
    x.inputDevice = fields["input-device"];
    x.outputDevice = fields["output-device"];
    // Reads exactly one number; `fields[key]` yields an empty string for a key the text lacked.
    const auto number = [&](const char* key, double& out) {
        return ReadNumbers(fields[key], &out, 1);
    };
    // per-octave and reverse-input are read as doubles and checked to be whole and in range before
    // the casts below.
    double saved = 0.0, perOctave = 0.0, reverse = 0.0, timing[4];
    if (!number("saved", saved) || !number("sample-rate", p.sampleRate) ||
        !number("level-db", p.levelDb) || !number("from-hz", p.from) || !number("to-hz", p.to) ||
        !number("per-octave", perOctave) || !ReadNumbers(fields["timing"], timing, 4) ||
        !number("rserial-ohm", x.seriesResistance) || !number("reverse-input", reverse) ||
        !number("load-ohm", x.loadOhms) ||
        !number("load-tolerance-percent", x.loadTolerancePercent)) {
        return Failed("a number is unreadable");
    }
    // Negated comparisons reject NaN. The bound on `saved` keeps its cast to std::int64_t in
    // range, and a load of 0 ohm means no load sweep.
    if (!(perOctave >= 1.0 && perOctave <= SWEEP_MAX_PER_OCTAVE &&
          perOctave == std::floor(perOctave)) ||
        !(reverse == 0.0 || reverse == 1.0) || !(std::fabs(saved) < 1e15) ||
        !(x.seriesResistance > 0.0) || !(x.loadOhms >= 0.0)) {
        return Failed("a value is out of range");
    }
    p.perOctave = static_cast<int>(perOctave);
    p.timing = {timing[0], timing[1], timing[2], timing[3]};
    // The plan is validated before SweepFrequencies relies on it; on failure the result is
    // computed again only for the message.
    if (ValidateSweepPlan(p) != SweepPlanResult::Ok) {
        return Failed(std::string("the plan: ") + SweepPlanResultText(ValidateSweepPlan(p)));
    }
    x.reverseInput = static_cast<int>(reverse);
    c.savedAt = static_cast<std::int64_t>(saved);
    // The frequencies every standard's steps must match in count and place.
    const std::vector<double> frequencies = SweepFrequencies(p);
    if (!ReadSteps(fields["open"], frequencies, p.perOctave, c.open) ||
        !ReadSteps(fields["short"], frequencies, p.perOctave, c.shortCircuit) ||
        (!fields["load"].empty() && !ReadSteps(fields["load"], frequencies, p.perOctave, c.load))) {
        return Failed("a standard's steps are unreadable or not at the plan's frequencies");
    }
    // A load sweep must be present exactly when a known resistor is: load-ohm 0 with load steps,
    // or a nonzero load-ohm without them, fails.
    if (c.load.empty() != (x.loadOhms == 0.0)) {
        return Failed("the load sweep and the known resistor disagree");
    }
    r.ok = true;
    return r;
}

std::string SaveSweepCalibration(const std::string& path,
                                 const StoredSweepCalibration& calibration) {
    // Returns whatever WriteWholeFile returns for the full text.
    return WriteWholeFile(path, SweepCalibrationText(calibration));
}

SweepCalibrationRead LoadSweepCalibration(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) {
        return Failed(path + ": cannot be read");
    }
    SweepCalibrationRead r = ParseSweepCalibration(text);
    if (!r.ok) {
        // Parse errors are prefixed with the path so the message names the file.
        r.error = path + ": " + r.error;
    }
    return r;
}

std::vector<std::string> SweepContextDifferences(const SweepCalibrationContext& learnt,
                                                 const SweepCalibrationContext& run) {
    // Collects one line per differing item, in the order of the calls below.
    ContextDifferenceList d;
    d.Devices(learnt.inputDevice, learnt.outputDevice, run.inputDevice, run.outputDevice);
    const SweepPlan& a = learnt.plan;
    const SweepPlan& b = run.plan;
    d.Number(a.sampleRate, b.sampleRate, "the sample rate", " Hz");
    d.Number(a.levelDb, b.levelDb, "the level", " dB");
    d.Number(a.from, b.from, "the lowest frequency", " Hz");
    d.Number(a.to, b.to, "the highest frequency", " Hz");
    d.Text(a.perOctave == b.perOctave, "the points per octave", std::to_string(a.perOctave),
           std::to_string(b.perOctave));
    const std::string timingA = TimingName(a.timing);
    const std::string timingB = TimingName(b.timing);
    // When both timings share a name but differ (two custom timings), the run's label becomes
    // "custom otherwise" so the two labels still read apart.
    d.Text(SameTiming(a.timing, b.timing), "the step timing", timingA,
           timingA == timingB ? timingB + " otherwise" : timingB);
    d.Number(learnt.seriesResistance, run.seriesResistance, "R serial", " ohm");
    d.ReverseAndLoad(learnt.reverseInput, run.reverseInput, learnt.loadOhms, run.loadOhms,
                     learnt.loadTolerancePercent, run.loadTolerancePercent);
    return std::move(d).Lines();
}

std::string DefaultSweepCalibrationPath() {
    const std::string meter = DefaultCalibrationPath();
    // No default calibration path gives no sweep path either.
    if (meter.empty()) {
        return {};
    }
    // Keeps everything up to the last '/': "dir/meter.txt" gives "dir/sweep-calibration.txt". With
    // no slash, rfind returns npos, npos + 1 wraps to 0, and only the file name remains.
    return meter.substr(0, meter.rfind('/') + 1) + "sweep-calibration.txt";
}
