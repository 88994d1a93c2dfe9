/*
 * Writes a run's readings as JSON lines, one object per block and one summary object, both for
 * two-tone runs through ReadingPrinter and for vector runs through VectorPrinter. The four
 * functions are reached only through the two style tables at the end, whose block function the
 * printer calls per block and whose summary function it calls once at the end. Two-tone numbers go
 * through ReadingPrinter::Field, which writes null for a value that is not finite and records its
 * key, so the printer's warning after the summary can name it. Vector block values bypass that
 * record.
 */
#include <cmath>

#include "engine/impedance_values.h"
#include "engine/measure_mode_key.h"
#include "writers/json_format.h"
#include "writers/reading_format.h"
#include "writers/vector_format.h"

namespace {

// Shared by both summary shapes so the members before the true values keep one order: resistance,
// inductance and capacitance at three decimals, the two Err figures at two, and blocks as a plain
// integer that is never null.
std::string SummaryMembers(ReadingPrinter& p, const RunSummary& summary) {
    const Reading& r = summary.last;
    return "\"resistance_ohm\": " + p.Field(r.resistance, 3, "resistance_ohm") +
           ", \"inductance_mh\": " + p.Field(r.inductance, 3, "inductance_mh") +
           ", \"capacitance_uf\": " + p.Field(r.capacitance, 3, "capacitance_uf") +
           ", \"err_open\": " + p.Field(summary.errOpen, 2, "err_open") +
           ", \"err_short\": " + p.Field(summary.errShort, 2, "err_short") +
           ", \"blocks\": " + std::to_string(summary.blocks);
}

// One line per block with no header line, since this style never calls TakeHeader; the stage is
// MeasureModeKey's text put inside quotes with no escaping.
void Block(ReadingPrinter& p, const BlockReading& block) {
    const Reading& r = block.reading;
    p.Out() << "{\"block\": " << block.block << ", \"stage\": \"" << MeasureModeKey(block.mode)
            << "\", \"resistance_ohm\": " << p.Field(r.resistance, 3, "resistance_ohm")
            << ", \"inductance_mh\": " << p.Field(r.inductance, 3, "inductance_mh")
            << ", \"capacitance_uf\": " << p.Field(r.capacitance, 3, "capacitance_uf")
            << ", \"err\": " << p.Field(r.errValue, 2, "err") << "}\n";
}

// Without truth the object ends after the run's own members. With it the true values follow:
// OptionalField writes null without a warning for a value the device lacks (open leads have no
// resistance), while a present value that is not finite becomes null and is named in the warning.
void Summary(ReadingPrinter& p, const RunSummary& summary, const TrueValues* truth) {
    std::ostream& out = p.Out();
    if (truth == nullptr) {
        out << "{" << SummaryMembers(p, summary) << "}\n";
        return;
    }
    out << "{" << SummaryMembers(p, summary) << ", \"true_resistance_ohm\": "
        << p.OptionalField(truth->resistance, "true_resistance_ohm")
        << ", \"true_inductance_mh\": " << p.OptionalField(truth->inductance, "true_inductance_mh")
        << ", \"true_capacitance_uf\": "
        << p.OptionalField(truth->capacitance, "true_capacitance_uf") << "}\n";
}

// Only the first tone is written, as magnitude and phase in degrees; an invalid reading writes
// null for all three numbers but still names its state.
void VectorBlock(VectorPrinter& p, int number, VectorStage stage, const VectorReading& reading) {
    // A block's values may be infinite (open leads read as no impedance): left out without a
    // warning, which is for the reading.
    const auto shown = [](double value) {
        return std::isfinite(value) ? RoundTripNumber(value) : std::string("null");
    };
    const ToneImpedance& tone = reading.tones[0];
    const double magnitude = std::abs(tone.z);
    const double phase = std::arg(tone.z) * kDegreesPerRadian;
    p.Out() << "{\"block\": " << number << ", \"stage\": \"" << VectorStageKey(stage)
            << "\", \"impedance_ohm\": " << (reading.valid ? shown(magnitude) : "null")
            << ", \"phase_deg\": " << (reading.valid ? shown(phase) : "null")
            << ", \"uncertainty_ohm\": " << (reading.valid ? shown(tone.uncertainty) : "null")
            << ", \"state\": \"" << VectorBlockState(reading) << "\"}\n";
}

// One object for the whole run: the first tone's members repeated at the top level, then every
// tone in the "tones" array, then calibration states, tolerances and block counts.
void VectorSummary(VectorPrinter& p, const VectorResult& result,
                   const std::optional<VectorTruth>& truth) {
    // The members of one tone; the first tone's also stand at the top.
    const auto members = [&p, &truth](const VectorToneResult& tone, int k) {
        // DeriveImpedanceValues supplies magnitude, phase and the series and parallel equivalents;
        // henries and farads are scaled by 1e3 and 1e6 to match the _mh and _uf keys.
        const ImpedanceValues v = DeriveImpedanceValues(tone.z, tone.frequency);
        // The phase uncertainty treats the ohm uncertainty as an arc around |Z|: 0.1 ohm at 10 ohm
        // is 0.01 rad, about 0.573 degrees.
        std::string text =
            "\"frequency_hz\": " + p.Number(tone.frequency, "frequency_hz") +
            ", \"resistance_ohm\": " + p.Number(tone.z.real(), "resistance_ohm") +
            ", \"reactance_ohm\": " + p.Number(tone.z.imag(), "reactance_ohm") +
            ", \"impedance_ohm\": " + p.Number(v.magnitude, "impedance_ohm") +
            ", \"phase_deg\": " + p.Number(v.phaseDegrees, "phase_deg") +
            ", \"inductance_mh\": " + p.Number(v.series.inductance * 1e3, "inductance_mh") +
            ", \"capacitance_uf\": " + p.Number(v.series.capacitance * 1e6, "capacitance_uf") +
            ", \"dissipation\": " + p.Number(v.dissipation, "dissipation") +
            ", \"quality\": " + p.Number(v.quality, "quality") + ", \"parallel_resistance_ohm\": " +
            p.Number(v.parallel.resistance, "parallel_resistance_ohm") +
            ", \"parallel_inductance_mh\": " +
            p.Number(v.parallel.inductance * 1e3, "parallel_inductance_mh") +
            ", \"parallel_capacitance_uf\": " +
            p.Number(v.parallel.capacitance * 1e6, "parallel_capacitance_uf") +
            ", \"uncertainty_ohm\": " + p.Number(tone.uncertainty, "uncertainty_ohm") +
            ", \"phase_uncertainty_deg\": " +
            p.Number(tone.uncertainty / v.magnitude * kDegreesPerRadian, "phase_uncertainty_deg") +
            ", \"expanded_uncertainty_ohm\": " +
            p.Number(tone.budget.expanded, "expanded_uncertainty_ohm") +
            ", \"uncertainty_budget_ohm\": {\"statistical\": " +
            p.Number(tone.budget.statistical, "statistical") + ", \"rserial_tolerance\": " +
            p.Number(tone.budget.seriesTolerance, "rserial_tolerance") +
            ", \"input_loading\": " + p.Number(tone.budget.inputLoading, "input_loading") +
            ", \"load_tolerance\": " + p.Number(tone.budget.loadTolerance, "load_tolerance") +
            ", \"method\": " + p.Number(tone.budget.methodFloor, "method") + "}";
        // The truth holds one modelled impedance per tone, indexed by k like result.tones, so each
        // tone's true members match the tone they sit beside.
        if (truth) {
            const std::complex<double> z = truth->z[k];
            text +=
                ", \"true_resistance_ohm\": " + p.Number(z.real(), "true_resistance_ohm") +
                ", \"true_reactance_ohm\": " + p.Number(z.imag(), "true_reactance_ohm") +
                ", \"true_impedance_ohm\": " + p.Number(std::abs(z), "true_impedance_ohm") +
                ", \"error_percent\": " + p.Number(VectorErrorPercent(tone.z, z), "error_percent");
        }
        return text;
    };
    // The top-level members come from tone 0, and so from index 0 of the truth as well.
    p.Out() << "{\"method\": \"vector\", " << members(result.tones[0], 0) << ", \"tones\": [";
    for (int k = 0; k < VECTOR_TONES; ++k) {
        p.Out() << (k > 0 ? ", " : "") << "{" << members(result.tones[k], k) << "}";
    }
    // A load of zero or less is written as null; the two tolerances are fractions written times
    // 100, so 0.01 becomes one percent.
    p.Out() << "], \"calibration_open\": \"" << CalibrationStateWords(result.open)
            << "\", \"calibration_short\": \"" << CalibrationStateWords(result.shortCircuit)
            << "\", \"calibration_load\": \"" << CalibrationStateWords(result.load)
            << "\", \"load_ohm\": "
            << (result.loadOhm > 0.0 ? p.Number(result.loadOhm, "load_ohm") : "null")
            << ", \"rserial_tolerance_percent\": "
            << p.Number(100.0 * result.budget.seriesTolerance, "rserial_tolerance_percent")
            << ", \"load_tolerance_percent\": "
            << p.Number(100.0 * result.budget.loadTolerance, "load_tolerance_percent")
            << ", \"last_block_settling\": " << (result.lastSettling ? "true" : "false")
            << ", \"averaged_blocks\": " << result.averagedBlocks
            << ", \"first_averaged_block\": " << result.firstAveraged
            << ", \"device_blocks\": " << result.deviceBlocks << ", \"blocks\": " << result.blocks
            << "}\n";
}

}  // namespace

// The first two entries are the text a missing value gets and the words ReadingPrinter::Warn puts
// in its warning, "not a finite number, so written as null: ...".
const ReadingStyle kJsonReadings = {"null", "written as null", &Block, &Summary};
const VectorStyle kJsonVectorReadings = {"null", "written as null", &VectorBlock, &VectorSummary};
