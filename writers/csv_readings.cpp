/*
 * Supplies CSV callbacks for the two reading styles: a two-tone run's block rows and summary, and
 * a vector run's block rows and per-tone summary. Each writer asks the printer's TakeHeader
 * whether to write the header line before its first row, and formats numbers through Field,
 * OptionalField or Number under a column name. When every block is printed, the block table is the
 * whole two-tone output, while the vector summary follows the block table after a blank line.
 */
#include <cmath>

#include "engine/impedance_values.h"
#include "engine/measure_mode_key.h"
#include "writers/csv_format.h"
#include "writers/reading_format.h"
#include "writers/vector_format.h"

namespace {

// The summary's columns, without the line end, shared by both summaries.
constexpr const char* kSummaryHeader =
    "resistance_ohm,inductance_mh,capacitance_uf,err_open,err_short,blocks";

// Takes the measured values from the run's last reading; errOpen and errShort come from the
// summary itself, and the block count is written as a plain integer.
std::string SummaryRow(ReadingPrinter& p, const RunSummary& summary) {
    const Reading& r = summary.last;
    return p.Field(r.resistance, 3, "resistance_ohm") + "," +
           p.Field(r.inductance, 3, "inductance_mh") + "," +
           p.Field(r.capacitance, 3, "capacitance_uf") + "," +
           p.Field(summary.errOpen, 2, "err_open") + "," +
           p.Field(summary.errShort, 2, "err_short") + "," + std::to_string(summary.blocks);
}

void Block(ReadingPrinter& p, const BlockReading& block) {
    const Reading& r = block.reading;
    std::ostream& out = p.Out();
    if (p.TakeHeader()) {
        out << "block,stage,resistance_ohm,inductance_mh,capacitance_uf,err\n";
    }
    // MeasureModeKey gives the stage column's word for the block's mode.
    out << block.block << "," << MeasureModeKey(block.mode) << ","
        << p.Field(r.resistance, 3, "resistance_ohm") << ","
        << p.Field(r.inductance, 3, "inductance_mh") << ","
        << p.Field(r.capacitance, 3, "capacitance_uf") << "," << p.Field(r.errValue, 2, "err")
        << "\n";
}

void Summary(ReadingPrinter& p, const RunSummary& summary, const TrueValues* truth) {
    // With every block printed, the block table is the whole output: its last row is the
    // reading.
    if (p.PerBlock()) {
        return;
    }
    std::ostream& out = p.Out();
    // Without true values the table has only the six shared columns; with them, three true_
    // columns follow, each written through OptionalField.
    if (truth == nullptr) {
        out << kSummaryHeader << "\n" << SummaryRow(p, summary) << "\n";
        return;
    }
    out << kSummaryHeader << ",true_resistance_ohm,true_inductance_mh,true_capacitance_uf\n"
        << SummaryRow(p, summary) << ","
        << p.OptionalField(truth->resistance, "true_resistance_ohm") << ","
        << p.OptionalField(truth->inductance, "true_inductance_mh") << ","
        << p.OptionalField(truth->capacitance, "true_capacitance_uf") << "\n";
}

void VectorBlock(VectorPrinter& p, int number, VectorStage stage, const VectorReading& reading) {
    // A block's values may be infinite (open leads read as no impedance): left out without a
    // warning, which is for the reading.
    const auto shown = [](double value) {
        return std::isfinite(value) ? RoundTripNumber(value) : std::string("");
    };
    // Only the first tone goes into the block row; phase is std::arg in radians scaled to degrees.
    const ToneImpedance& tone = reading.tones[0];
    const double magnitude = std::abs(tone.z);
    const double phase = std::arg(tone.z) * kDegreesPerRadian;
    if (p.TakeHeader()) {
        p.Out() << "block,stage,impedance_ohm,phase_deg,uncertainty_ohm,state\n";
    }
    p.Out() << number << "," << VectorStageKey(stage) << ",";
    if (reading.valid) {
        p.Out() << shown(magnitude) << "," << shown(phase) << "," << shown(tone.uncertainty);
    } else {
        p.Out() << ",,";
    }
    p.Out() << "," << VectorBlockState(reading) << "\n";
}

void VectorSummary(VectorPrinter& p, const VectorResult& result,
                   const std::optional<VectorTruth>& truth) {
    // The blank line parts the block table from the summary table that follows in the same output.
    if (p.PerBlock()) {
        p.Out() << "\n";
    }
    p.Out() << "tone,frequency_hz,resistance_ohm,reactance_ohm,impedance_ohm,phase_deg,"
               "inductance_mh,capacitance_uf,dissipation,quality,uncertainty_ohm,"
               "expanded_uncertainty_ohm";
    if (truth) {
        p.Out() << ",true_resistance_ohm,true_reactance_ohm,error_percent";
    }
    p.Out() << "\n";
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const VectorToneResult& tone = result.tones[k];
        // Derives |Z|, phase, series inductance and capacitance, dissipation and quality from the
        // tone's impedance at its frequency; inductance and capacitance are multiplied by 1e3 and
        // 1e6 for the mH and uF columns.
        const ImpedanceValues v = DeriveImpedanceValues(tone.z, tone.frequency);
        p.Out() << k + 1 << "," << p.Number(tone.frequency, "frequency_hz") << ","
                << p.Number(tone.z.real(), "resistance_ohm") << ","
                << p.Number(tone.z.imag(), "reactance_ohm") << ","
                << p.Number(v.magnitude, "impedance_ohm") << ","
                << p.Number(v.phaseDegrees, "phase_deg") << ","
                << p.Number(v.series.inductance * 1e3, "inductance_mh") << ","
                << p.Number(v.series.capacitance * 1e6, "capacitance_uf") << ","
                << p.Number(v.dissipation, "dissipation") << "," << p.Number(v.quality, "quality")
                << "," << p.Number(tone.uncertainty, "uncertainty_ohm") << ","
                << p.Number(tone.budget.expanded, "expanded_uncertainty_ohm");
        if (truth) {
            // The truth columns give the expected impedance's real and imaginary parts for this
            // tone and the percentage error that VectorErrorPercent computes against it.
            p.Out() << "," << p.Number(truth->z[k].real(), "true_resistance_ohm") << ","
                    << p.Number(truth->z[k].imag(), "true_reactance_ohm") << ","
                    << p.Number(VectorErrorPercent(tone.z, truth->z[k]), "error_percent");
        }
        p.Out() << "\n";
    }
}

}  // namespace

// Binds the block and summary writers into the styles that the format list's CSV entry points to.
const ReadingStyle kCsvReadings = {"", "left empty", &Block, &Summary};
const VectorStyle kCsvVectorReadings = {"", "left empty", &VectorBlock, &VectorSummary};
