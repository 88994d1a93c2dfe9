#include "writers/vector_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/impedance_values.h"
#include "engine/measured_text.h"
#include "engine/part_reading.h"
#include "writers/unit_text.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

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

// What a block is: a reading, or why not.
const char* BlockState(const VectorReading& r) {
    if (!r.valid) {
        return "no reading";
    }
    if (r.drive.clipped || r.sense.clipped) {
        return "clipped";
    }
    return r.settling ? "settling" : "reading";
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

// |Z_measured - Z_true| / |Z_true| in percent.
double ErrorPercent(std::complex<double> measured, std::complex<double> truth) {
    return std::abs(measured - truth) / std::abs(truth) * 100.0;
}

}  // namespace

VectorPrinter::VectorPrinter(std::ostream& out, std::ostream& err, FormatId format, bool perBlock,
                             bool verbose, Charset charset)
    : out_(out),
      err_(err),
      format_(format),
      perBlock_(perBlock),
      verbose_(verbose),
      charset_(charset) {}

std::string VectorPrinter::Number(double value, const char* key) {
    if (!std::isfinite(value)) {
        if (std::find(notFinite_.begin(), notFinite_.end(), key) == notFinite_.end()) {
            notFinite_.push_back(key);
        }
        return format_ == FormatId::Json ? "null" : "";
    }
    return RoundTripNumber(value);
}

void VectorPrinter::Block(int number, VectorStage stage, const VectorReading& reading) {
    if (!perBlock_) {
        return;
    }
    // A block's values may be infinite (open leads read as no impedance): left out without a
    // warning, which is for the reading.
    const auto shown = [this](double value) {
        return std::isfinite(value) ? RoundTripNumber(value)
                                    : (format_ == FormatId::Json ? "null" : "");
    };
    const ToneImpedance& tone = reading.tones[0];
    const double magnitude = std::abs(tone.z);
    const double phase = std::arg(tone.z) * kDegreesPerRadian;
    const double phaseUncertainty = tone.uncertainty / magnitude * kDegreesPerRadian;
    switch (format_) {
        case FormatId::Text:
            if (!headerDone_) {
                const std::string ohm = UnitText(Unit::Ohm, charset_);
                const std::string degree = UnitText(Unit::Degree, charset_);
                out_ << "block  " << PadRight("stage", 18)
                     << BlockHeader("|Z| (" + ohm + ")", charset_) << "  "
                     << BlockHeader("phase (" + degree + ")", charset_) << "  state\n";
                headerDone_ = true;
            }
            out_ << PadLeft(std::to_string(number), 5) << "  "
                 << PadRight(VectorStageCaption(stage), 18);
            // A phase known no better than a half turn is no phase.
            out_ << BlockCell(reading.valid ? magnitude : NAN, tone.uncertainty, charset_) << "  "
                 << BlockCell(reading.valid && phaseUncertainty < 180.0 ? phase : NAN,
                              phaseUncertainty, charset_);
            out_ << "  " << BlockState(reading) << "\n";
            break;
        case FormatId::Csv:
            if (!headerDone_) {
                out_ << "block,stage,impedance_ohm,phase_deg,uncertainty_ohm,state\n";
                headerDone_ = true;
            }
            out_ << number << "," << VectorStageKey(stage) << ",";
            if (reading.valid) {
                out_ << shown(magnitude) << "," << shown(phase) << "," << shown(tone.uncertainty);
            } else {
                out_ << ",,";
            }
            out_ << "," << BlockState(reading) << "\n";
            break;
        case FormatId::Zma:  // writes no readings; never chosen for them
        case FormatId::Json:
            out_ << "{\"block\": " << number << ", \"stage\": \"" << VectorStageKey(stage)
                 << "\", \"impedance_ohm\": " << (reading.valid ? shown(magnitude) : "null")
                 << ", \"phase_deg\": " << (reading.valid ? shown(phase) : "null")
                 << ", \"uncertainty_ohm\": " << (reading.valid ? shown(tone.uncertainty) : "null")
                 << ", \"state\": \"" << BlockState(reading) << "\"}\n";
            break;
    }
    out_.flush();
}

void VectorPrinter::Summary(const VectorResult& result, const std::optional<VectorTruth>& truth) {
    switch (format_) {
        case FormatId::Text:
            Text(result, truth);
            break;
        case FormatId::Csv:
            Csv(result, truth);
            break;
        case FormatId::Zma:  // writes no readings; never chosen for them
        case FormatId::Json:
            Json(result, truth);
            break;
    }
    out_.flush();
    Warn(result);
}

void VectorPrinter::Text(const VectorResult& result, const std::optional<VectorTruth>& truth) {
    // Written whole in UTF-8, then spelled for the locale; the padded terms are spelled first.
    std::ostringstream text;
    if (perBlock_) {
        text << "\n";
    }
    if (truth) {
        text << truth->description << "\n";
    }
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const VectorToneResult& tone = result.tones[k];
        const ToneParts parts = PartsOf(tone);
        const PartReading& lc = parts.reactive;
        text << "At " << RoundTripNumber(tone.frequency) << " Hz:\n";
        const auto row = [&text](const std::string& symbol, const std::string& value) {
            text << "  " << PadRight(symbol, 7) << value << "\n";
        };
        row("|Z|", Written(lc.magnitude, Quantity::Resistance));
        row("phase", JoinMeasured(FormatMeasured(lc.phaseDegrees.value, lc.phaseDegrees.uncertainty,
                                                 PrefixStyle::None),
                                  "\u00b0"));
        const Applicable applies = ApplicableQuantities(tone.z, tone.budget.expanded);
        row(applies.reactive ? QuantitySymbol(Quantity::Resistance, PartModel::Series, lc.mainKind)
                             : "Rs",
            Written(parts.resistive.main, Quantity::Resistance));
        row("Xs", Written(parts.resistive.secondary, Quantity::Reactance));
        // L, C, D and Q of a reactance (Q and Rp of a resistance) that the uncertainty cannot
        // tell from 0 mean nothing.
        if (applies.reactive) {
            row(QuantitySymbol(lc.mainKind, PartModel::Series, lc.mainKind),
                Written(lc.main, lc.mainKind));
            row("D", Written(lc.secondary, Quantity::Dissipation));
        }
        if (applies.reactive && applies.resistive) {
            row("Q", Written(parts.quality.secondary, Quantity::Quality));
            row("Rp", Written(parts.parallel.secondary, Quantity::Resistance));
        }
        if (applies.reactive) {
            row(QuantitySymbol(parts.parallel.mainKind, PartModel::Parallel,
                               parts.parallel.mainKind),
                Written(parts.parallel.main, parts.parallel.mainKind));
        } else {
            text << "         (no L, C, D or Q: the reactance is within U of 0)\n";
        }
        const UncertaintyBudget& b = tone.budget;
        char share[64] = "";
        if (std::isfinite(b.expanded) && std::abs(tone.z) > 0.0) {
            std::snprintf(share, sizeof share, ", %.2g %% of |Z|",
                          100.0 * b.expanded / std::abs(tone.z));
        }
        row("U", "\u00b1 " + Ohms(b.expanded) + " (k = 2" + share + ")");
        if (verbose_) {
            const BudgetSetup& s = result.budget;
            const auto term = [this, &text](const std::string& name, double value) {
                text << "           " << PadRight(Spelled(name, charset_), 36) << Ohms(value)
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
        if (truth) {
            const std::complex<double> z = truth->z[k];
            const double error = std::abs(tone.z - z);
            char line[200];
            std::snprintf(line, sizeof line,
                          "%.6g %c %.6gj \u03a9 (|Z| %.6g \u03a9, %.4f \u00b0); the reading is "
                          "%.4f %% of |Z| from it, %s",
                          z.real(), z.imag() < 0.0 ? '-' : '+', std::fabs(z.imag()), std::abs(z),
                          std::arg(z) * kDegreesPerRadian, ErrorPercent(tone.z, z),
                          error <= b.expanded ? "within U" : "beyond U");
            row("true", line);
        }
    }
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
    if (result.averagedBlocks > 0) {
        text << "Reading: the weighted mean of device blocks " << result.firstAveraged << " to "
             << result.firstAveraged + result.averagedBlocks - 1 << " of " << result.deviceBlocks
             << "; " << result.blocks << " blocks in all\n";
    } else {
        text << "Reading: the last of " << result.deviceBlocks
             << " device blocks, none of them steady; " << result.blocks << " blocks in all\n";
    }
    out_ << Spelled(text.str(), charset_);
}

void VectorPrinter::Csv(const VectorResult& result, const std::optional<VectorTruth>& truth) {
    if (perBlock_) {
        out_ << "\n";
    }
    out_ << "tone,frequency_hz,resistance_ohm,reactance_ohm,impedance_ohm,phase_deg,"
            "inductance_mh,capacitance_uf,dissipation,quality,uncertainty_ohm,"
            "expanded_uncertainty_ohm";
    if (truth) {
        out_ << ",true_resistance_ohm,true_reactance_ohm,error_percent";
    }
    out_ << "\n";
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const VectorToneResult& tone = result.tones[k];
        const ImpedanceValues v = DeriveImpedanceValues(tone.z, tone.frequency);
        out_ << k + 1 << "," << Number(tone.frequency, "frequency_hz") << ","
             << Number(tone.z.real(), "resistance_ohm") << ","
             << Number(tone.z.imag(), "reactance_ohm") << ","
             << Number(v.magnitude, "impedance_ohm") << "," << Number(v.phaseDegrees, "phase_deg")
             << "," << Number(v.series.inductance * 1e3, "inductance_mh") << ","
             << Number(v.series.capacitance * 1e6, "capacitance_uf") << ","
             << Number(v.dissipation, "dissipation") << "," << Number(v.quality, "quality") << ","
             << Number(tone.uncertainty, "uncertainty_ohm") << ","
             << Number(tone.budget.expanded, "expanded_uncertainty_ohm");
        if (truth) {
            out_ << "," << Number(truth->z[k].real(), "true_resistance_ohm") << ","
                 << Number(truth->z[k].imag(), "true_reactance_ohm") << ","
                 << Number(ErrorPercent(tone.z, truth->z[k]), "error_percent");
        }
        out_ << "\n";
    }
}

void VectorPrinter::Json(const VectorResult& result, const std::optional<VectorTruth>& truth) {
    // The members of one tone; the first tone's also stand at the top.
    const auto members = [this, &truth](const VectorToneResult& tone, int k) {
        const ImpedanceValues v = DeriveImpedanceValues(tone.z, tone.frequency);
        std::string text =
            "\"frequency_hz\": " + Number(tone.frequency, "frequency_hz") +
            ", \"resistance_ohm\": " + Number(tone.z.real(), "resistance_ohm") +
            ", \"reactance_ohm\": " + Number(tone.z.imag(), "reactance_ohm") +
            ", \"impedance_ohm\": " + Number(v.magnitude, "impedance_ohm") +
            ", \"phase_deg\": " + Number(v.phaseDegrees, "phase_deg") +
            ", \"inductance_mh\": " + Number(v.series.inductance * 1e3, "inductance_mh") +
            ", \"capacitance_uf\": " + Number(v.series.capacitance * 1e6, "capacitance_uf") +
            ", \"dissipation\": " + Number(v.dissipation, "dissipation") +
            ", \"quality\": " + Number(v.quality, "quality") + ", \"parallel_resistance_ohm\": " +
            Number(v.parallel.resistance, "parallel_resistance_ohm") +
            ", \"parallel_inductance_mh\": " +
            Number(v.parallel.inductance * 1e3, "parallel_inductance_mh") +
            ", \"parallel_capacitance_uf\": " +
            Number(v.parallel.capacitance * 1e6, "parallel_capacitance_uf") +
            ", \"uncertainty_ohm\": " + Number(tone.uncertainty, "uncertainty_ohm") +
            ", \"phase_uncertainty_deg\": " +
            Number(tone.uncertainty / v.magnitude * kDegreesPerRadian, "phase_uncertainty_deg") +
            ", \"expanded_uncertainty_ohm\": " +
            Number(tone.budget.expanded, "expanded_uncertainty_ohm") +
            ", \"uncertainty_budget_ohm\": {\"statistical\": " +
            Number(tone.budget.statistical, "statistical") +
            ", \"rserial_tolerance\": " + Number(tone.budget.seriesTolerance, "rserial_tolerance") +
            ", \"input_loading\": " + Number(tone.budget.inputLoading, "input_loading") +
            ", \"load_tolerance\": " + Number(tone.budget.loadTolerance, "load_tolerance") +
            ", \"method\": " + Number(tone.budget.methodFloor, "method") + "}";
        if (truth) {
            const std::complex<double> z = truth->z[k];
            text += ", \"true_resistance_ohm\": " + Number(z.real(), "true_resistance_ohm") +
                    ", \"true_reactance_ohm\": " + Number(z.imag(), "true_reactance_ohm") +
                    ", \"true_impedance_ohm\": " + Number(std::abs(z), "true_impedance_ohm") +
                    ", \"error_percent\": " + Number(ErrorPercent(tone.z, z), "error_percent");
        }
        return text;
    };
    out_ << "{\"method\": \"vector\", " << members(result.tones[0], 0) << ", \"tones\": [";
    for (int k = 0; k < VECTOR_TONES; ++k) {
        out_ << (k > 0 ? ", " : "") << "{" << members(result.tones[k], k) << "}";
    }
    out_ << "], \"calibration_open\": \"" << CalibrationStateWords(result.open)
         << "\", \"calibration_short\": \"" << CalibrationStateWords(result.shortCircuit)
         << "\", \"calibration_load\": \"" << CalibrationStateWords(result.load)
         << "\", \"load_ohm\": "
         << (result.loadOhm > 0.0 ? Number(result.loadOhm, "load_ohm") : "null")
         << ", \"rserial_tolerance_percent\": "
         << Number(100.0 * result.budget.seriesTolerance, "rserial_tolerance_percent")
         << ", \"load_tolerance_percent\": "
         << Number(100.0 * result.budget.loadTolerance, "load_tolerance_percent")
         << ", \"last_block_settling\": " << (result.lastSettling ? "true" : "false")
         << ", \"averaged_blocks\": " << result.averagedBlocks
         << ", \"first_averaged_block\": " << result.firstAveraged
         << ", \"device_blocks\": " << result.deviceBlocks << ", \"blocks\": " << result.blocks
         << "}\n";
}

void VectorPrinter::Warn(const VectorResult& result) {
    if (!notFinite_.empty()) {
        std::string names;
        for (const std::string& key : notFinite_) {
            names += (names.empty() ? "" : ", ") + key;
        }
        const char* shown = format_ == FormatId::Json ? "written as null" : "left empty";
        err_ << "qx-cli: warning: not a finite number, so " << shown << ": " << names << std::endl;
        notFinite_.clear();
    }
    const std::pair<const char*, CalibrationState> steps[] = {
        {"open", result.open},
        {"short", result.shortCircuit},
        {"load", result.load},
    };
    for (const auto& [name, state] : steps) {
        if (std::string(name) == "load" && result.loadOhm <= 0.0) {
            continue;
        }
        if (state != CalibrationState::Settled) {
            err_ << "qx-cli: warning: the " << name << " step is " << CalibrationStateWords(state)
                 << ", so its correction is not yet what it will be; give it more blocks"
                 << std::endl;
        }
    }
    if (result.averagedBlocks == 0 && result.deviceBlocks > 0) {
        err_ << "qx-cli: warning: no block of the device stage was steady (the leads moved, or "
                "an input clipped), so the reading is the last block's and cannot be trusted"
             << std::endl;
    } else if (result.lastSettling) {
        err_ << "qx-cli: warning: the last block of the device stage was settling (the leads "
                "moved?); the reading is the mean of the steady blocks before it"
             << std::endl;
    }
}
