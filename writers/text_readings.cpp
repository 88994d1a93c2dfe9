#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/measure_mode_key.h"
#include "engine/measured_text.h"
#include "engine/part_reading.h"
#include "engine/unit_text.h"
#include "writers/reading_format.h"
#include "writers/text_format.h"
#include "writers/vector_format.h"

namespace {

std::string Padded(const std::string& text, std::size_t width = ReadingPrinter::kColumn) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string PaddedRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

void Block(ReadingPrinter& p, const BlockReading& block) {
    const Reading& r = block.reading;
    std::ostream& out = p.Out();
    if (p.TakeHeader()) {
        out << Padded("block", 5) << "  " << PaddedRight("stage", 18) << Padded("R (ohm)")
            << Padded("L (mH)") << Padded("C (uF)") << Padded("Err") << "\n";
    }
    out << Padded(std::to_string(block.block), 5) << "  "
        << PaddedRight(MeasureModeCaption(block.mode), 18)
        << Padded(p.Column(r.resistance, 3, "resistance_ohm"))
        << Padded(p.Column(r.inductance, 3, "inductance_mh"))
        << Padded(p.Column(r.capacitance, 3, "capacitance_uf"))
        << Padded(p.Column(r.errValue, 2, "err")) << "\n";
}

void Summary(ReadingPrinter& p, const RunSummary& summary, const TrueValues* truth) {
    const Reading& r = summary.last;
    std::ostream& out = p.Out();
    if (p.PerBlock()) {
        out << "\n";
    }
    if (truth == nullptr) {
        out << "Resistance (ohm) " << Padded(p.Column(r.resistance, 3, "resistance_ohm")) << "\n"
            << "Inductance (mH)  " << Padded(p.Column(r.inductance, 3, "inductance_mh")) << "\n"
            << "Capacitance (uF) " << Padded(p.Column(r.capacitance, 3, "capacitance_uf")) << "\n"
            << "Err open         " << Padded(p.Column(summary.errOpen, 2, "err_open")) << "\n"
            << "Err short        " << Padded(p.Column(summary.errShort, 2, "err_short")) << "\n"
            << "Blocks           " << Padded(std::to_string(summary.blocks)) << "\n";
        return;
    }
    out << truth->description << "\n"
        << "                      reading        true       error\n";
    const auto row = [&p, &out](const char* name, double value, const char* key,
                                const std::optional<double>& trueValue, const char* trueKey) {
        out << name << Padded(p.Column(value, 3, key))
            << Padded(trueValue ? p.Column(*trueValue, 3, trueKey) : "-")
            << Padded(p.ErrorPercent(value, trueValue)) << "\n";
    };
    row("Resistance (ohm) ", r.resistance, "resistance_ohm", truth->resistance,
        "true_resistance_ohm");
    row("Inductance (mH)  ", r.inductance, "inductance_mh", truth->inductance,
        "true_inductance_mh");
    row("Capacitance (uF) ", r.capacitance, "capacitance_uf", truth->capacitance,
        "true_capacitance_uf");
    out << "Err open " << p.Column(summary.errOpen, 2, "err_open") << ", Err short "
        << p.Column(summary.errShort, 2, "err_short") << ", " << summary.blocks << " blocks\n";
}

// The block table's value columns: the value right-aligned, then "± uncertainty" left-aligned,
// so that the signs of every row stand one above the other.
constexpr std::size_t kValueWidth = 12;
constexpr std::size_t kUncertaintyWidth = 11;

// " ± " as the locale spells it.
std::string PlusMinus(Charset charset) {
    return Spelled(" \u00b1 ", charset);
}

// The blank that stands for " ± uncertainty" where there is none.
std::string NoUncertainty(Charset charset) {
    return std::string(ShownWidth(PlusMinus(charset)) + kUncertaintyWidth, ' ');
}

// One value column of a block row: the value at the digits its uncertainty supports, without
// prefix or unit; "-" for no value.
std::string BlockCell(double value, double uncertainty, Charset charset) {
    if (!std::isfinite(value)) {
        return PadLeft("-", kValueWidth) + NoUncertainty(charset);
    }
    const MeasuredText text = FormatMeasured(value, uncertainty, PrefixStyle::None);
    const std::string written = PadLeft(Spelled(text.value, charset), kValueWidth);
    return text.uncertainty.empty()
               ? written + NoUncertainty(charset)
               : written + PlusMinus(charset) + PadRight(text.uncertainty, kUncertaintyWidth);
}

// The header over a value column: `title` right-aligned over the values.
std::string BlockHeader(const std::string& title, Charset charset) {
    return PadLeft(title, kValueWidth) + NoUncertainty(charset);
}

// The quantities of one tone as a bench meter shows them, in the series model and the parallel.
struct ToneParts {
    PartReading reactive;   // Ls or Cs, D
    PartReading quality;    // Q
    PartReading resistive;  // Rs, Xs
    PartReading parallel;   // Lp or Cp, Rp
};

// Each quantity with the expanded uncertainty of the reading.
ToneParts PartsOf(const VectorToneResult& tone) {
    const MainChoice main = tone.z.imag() >= 0.0 ? MainChoice::Inductance : MainChoice::Capacitance;
    const double u = tone.budget.expanded;
    AutoChoiceState state;  // every choice is fixed
    ToneParts parts;
    parts.reactive = ReadPart(tone.z, u, tone.frequency,
                              {ModelChoice::Series, main, SecondaryChoice::Dissipation}, state);
    parts.quality = ReadPart(tone.z, u, tone.frequency,
                             {ModelChoice::Series, main, SecondaryChoice::Quality}, state);
    parts.resistive =
        ReadPart(tone.z, u, tone.frequency,
                 {ModelChoice::Series, MainChoice::Resistance, SecondaryChoice::Resistance}, state);
    parts.parallel = ReadPart(tone.z, u, tone.frequency,
                              {ModelChoice::Parallel, main, SecondaryChoice::Resistance}, state);
    return parts;
}

// An uncertainty alone, two significant digits with its prefix: "0.58 Ω".
std::string Ohms(double value) {
    if (!std::isfinite(value)) {
        return "unknown";
    }
    const MeasuredText text = FormatMeasured(value, value, PrefixStyle::Si);
    return text.value + " " + text.prefix + "\u03a9";
}

// "1 %", "0.1 %", "0.01 %".
std::string PercentWords(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%g %%", 100.0 * fraction);
    return text;
}

std::string Written(const Measured& m, Quantity kind) {
    return JoinMeasured(
        FormatMeasured(m.value, m.uncertainty,
                       QuantityHasPrefix(kind) ? PrefixStyle::Si : PrefixStyle::None),
        QuantityUnit(kind));
}

void VectorBlock(VectorPrinter& p, int number, VectorStage stage, const VectorReading& reading) {
    const ToneImpedance& tone = reading.tones[0];
    const double magnitude = std::abs(tone.z);
    const double phase = std::arg(tone.z) * kDegreesPerRadian;
    const double phaseUncertainty = tone.uncertainty / magnitude * kDegreesPerRadian;
    if (p.TakeHeader()) {
        const std::string ohm = UnitText(Unit::Ohm, p.TextCharset());
        const std::string degree = UnitText(Unit::Degree, p.TextCharset());
        p.Out() << "block  " << PadRight("stage", 18)
                << BlockHeader("|Z| (" + ohm + ")", p.TextCharset()) << "  "
                << BlockHeader("phase (" + degree + ")", p.TextCharset()) << "  state\n";
    }
    p.Out() << PadLeft(std::to_string(number), 5) << "  "
            << PadRight(VectorStageCaption(stage), 18);
    // A phase known no better than a half turn is no phase.
    p.Out() << BlockCell(reading.valid ? magnitude : NAN, tone.uncertainty, p.TextCharset()) << "  "
            << BlockCell(reading.valid && phaseUncertainty < 180.0 ? phase : NAN, phaseUncertainty,
                         p.TextCharset());
    p.Out() << "  " << VectorBlockState(reading) << "\n";
}

// One "  symbol  value" line of a tone's summary.
void Row(std::ostringstream& text, const std::string& symbol, const std::string& value) {
    text << "  " << PadRight(symbol, 7) << value << "\n";
}

// A tone's |Z|, phase and the parts its impedance reads as: Rs and Xs always, L or C, D, Q, Rp
// and the parallel part where the uncertainty tells the reactance (and resistance) from 0.
void PartRows(std::ostringstream& text, const VectorToneResult& tone) {
    const ToneParts parts = PartsOf(tone);
    const PartReading& lc = parts.reactive;
    Row(text, "|Z|", Written(lc.magnitude, Quantity::Resistance));
    Row(text, "phase",
        JoinMeasured(
            FormatMeasured(lc.phaseDegrees.value, lc.phaseDegrees.uncertainty, PrefixStyle::None),
            "\u00b0"));
    const Applicable applies = ApplicableQuantities(tone.z, tone.budget.expanded);
    Row(text,
        applies.reactive ? QuantitySymbol(Quantity::Resistance, PartModel::Series, lc.mainKind)
                         : "Rs",
        Written(parts.resistive.main, Quantity::Resistance));
    Row(text, "Xs", Written(parts.resistive.secondary, Quantity::Reactance));
    // L, C, D and Q of a reactance (Q and Rp of a resistance) that the uncertainty cannot
    // tell from 0 mean nothing.
    if (applies.reactive) {
        Row(text, QuantitySymbol(lc.mainKind, PartModel::Series, lc.mainKind),
            Written(lc.main, lc.mainKind));
        Row(text, "D", Written(lc.secondary, Quantity::Dissipation));
    }
    if (applies.reactive && applies.resistive) {
        Row(text, "Q", Written(parts.quality.secondary, Quantity::Quality));
        Row(text, "Rp", Written(parts.parallel.secondary, Quantity::Resistance));
    }
    if (applies.reactive) {
        Row(text,
            QuantitySymbol(parts.parallel.mainKind, PartModel::Parallel, parts.parallel.mainKind),
            Written(parts.parallel.main, parts.parallel.mainKind));
    } else {
        text << "         (no L, C, D or Q: the reactance is within U of 0)\n";
    }
}

// A tone's expanded uncertainty U and, verbose, its terms.
void UncertaintyRows(std::ostringstream& text, VectorPrinter& p, const VectorResult& result,
                     const VectorToneResult& tone) {
    const UncertaintyBudget& b = tone.budget;
    char share[64] = "";
    if (std::isfinite(b.expanded) && std::abs(tone.z) > 0.0) {
        std::snprintf(share, sizeof share, ", %.2g %% of |Z|",
                      100.0 * b.expanded / std::abs(tone.z));
    }
    Row(text, "U", "\u00b1 " + Ohms(b.expanded) + " (k = 2" + share + ")");
    if (!p.Verbose()) {
        return;
    }
    const BudgetSetup& s = result.budget;
    const auto term = [&p, &text](const std::string& name, double value) {
        text << "           " << PadRight(Spelled(name, p.TextCharset()), 36) << Ohms(value)
             << "\n";
    };
    text << "         its terms, each k = 1:\n";
    term("statistical", b.statistical);
    if (result.loadUsed) {
        term("known resistor " + PercentWords(s.loadTolerance), b.loadTolerance);
    } else {
        term("R serial " + PercentWords(s.seriesTolerance), b.seriesTolerance);
        term("inputs across R serial (\u2265 5 k\u03a9)", b.inputLoading);
    }
    term("method", b.methodFloor);
}

// The modelled device's true impedance `z` and how far the tone's reading lies from it.
void TruthRow(std::ostringstream& text, const VectorToneResult& tone, std::complex<double> z) {
    const double error = std::abs(tone.z - z);
    char line[200];
    std::snprintf(line, sizeof line,
                  "%.6g %c %.6gj \u03a9 (|Z| %.6g \u03a9, %.4f \u00b0); the reading is "
                  "%.4f %% of |Z| from it, %s",
                  z.real(), z.imag() < 0.0 ? '-' : '+', std::fabs(z.imag()), std::abs(z),
                  std::arg(z) * kDegreesPerRadian, VectorErrorPercent(tone.z, z),
                  error <= tone.budget.expanded ? "within U" : "beyond U");
    Row(text, "true", line);
}

// The calibration line: open, short and the load step or R serial's tolerance.
void CalibrationLine(std::ostringstream& text, const VectorResult& result) {
    text << "Calibration: open " << CalibrationStateWords(result.open) << ", short "
         << CalibrationStateWords(result.shortCircuit);
    if (result.loadOhm > 0.0) {
        text << ", load of " << RoundTripNumber(result.loadOhm) << " \u03a9 "
             << CalibrationStateWords(result.load);
    } else {
        text << ", no load step (R serial " << RoundTripNumber(result.budget.seriesResistance)
             << " \u03a9 within " << PercentWords(result.budget.seriesTolerance) << ")";
    }
    text << "\n";
}

// Which device blocks the reading is made of.
void ReadingLine(std::ostringstream& text, const VectorResult& result) {
    if (result.averagedBlocks > 0) {
        text << "Reading: the weighted mean of device blocks " << result.firstAveraged << " to "
             << result.firstAveraged + result.averagedBlocks - 1 << " of " << result.deviceBlocks
             << "; " << result.blocks << " blocks in all\n";
    } else {
        text << "Reading: the last of " << result.deviceBlocks
             << " device blocks, none of them steady; " << result.blocks << " blocks in all\n";
    }
}

void VectorSummary(VectorPrinter& p, const VectorResult& result,
                   const std::optional<VectorTruth>& truth) {
    // Written whole in UTF-8, then spelled for the locale; the padded terms are spelled first.
    std::ostringstream text;
    if (p.PerBlock()) {
        text << "\n";
    }
    if (truth) {
        text << truth->description << "\n";
    }
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const VectorToneResult& tone = result.tones[k];
        text << "At " << RoundTripNumber(tone.frequency) << " Hz:\n";
        PartRows(text, tone);
        UncertaintyRows(text, p, result, tone);
        if (truth) {
            TruthRow(text, tone, truth->z[k]);
        }
    }
    CalibrationLine(text, result);
    ReadingLine(text, result);
    p.Out() << Spelled(text.str(), p.TextCharset());
}

}  // namespace

const ReadingStyle kTextReadings = {"-", "shown as -", &Block, &Summary};
const VectorStyle kTextVectorReadings = {"", "left empty", &VectorBlock, &VectorSummary};
