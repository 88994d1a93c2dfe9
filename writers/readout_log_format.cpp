/*
 * Builds the readout's CSV log: a header naming every column, and per block one line whose cells
 * follow the header's order. A line is assembled by appending cells through the Field overloads,
 * each of which writes its own leading comma, so the line starts with the time and every later
 * cell adds exactly one comma even when it is empty. Cells the block lacks are filled with bare
 * commas in the same counts as the header's columns, which keeps every line the same width.
 */
#include "writers/readout_log_format.h"

#include <charconv>
#include <cmath>
#include <complex>
#include <numbers>

#include "engine/measure_mode_key.h"

namespace {

// The cells a tone has beyond its frequency.
constexpr int kToneCells = 12;

// NotLearnt, and any value outside the three listed states, ends as not_learnt.
const char* StateName(CalibrationState state) {
    switch (state) {
        case CalibrationState::Settling:
            return "settling";
        case CalibrationState::Settled:
            return "settled";
        case CalibrationState::NotLearnt:
            break;
    }
    return "not_learnt";
}

void Field(std::string& line, std::string_view text) {
    line += ',';
    line += text;
}

// The shortest text that reads back as the same double; empty for a number that is not finite.
void Field(std::string& line, double value) {
    line += ',';
    // A number that is not finite still takes its comma, so its cell is empty and the columns
    // after it stay aligned.
    if (!std::isfinite(value)) {
        return;
    }
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // If to_chars fails the cell is left empty in the same way.
    if (error == std::errc()) {
        line.append(buffer, end);
    }
}

void Field(std::string& line, std::int64_t value) {
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    line += ',';
    line.append(buffer, end);
}

void Field(std::string& line, bool value) {
    Field(line, std::string_view(value ? "1" : "0"));
}

}  // namespace

std::string ReadoutLogHeader() {
    std::string h =
        "time_utc,elapsed_s,block,mode,valid,settling,load_step,dropped_blocks,open,short,load,"
        "drive_peak_dbfs,drive_clipped,sense_peak_dbfs,sense_clipped";
    // Thirteen columns per tone with % replaced by the tone number, e.g. f1_hz, r1_ohm: the
    // frequency plus the twelve that kToneCells counts.
    for (int t = 1; t <= VECTOR_TONES; ++t) {
        for (std::string column : {"f%_hz", "r%_ohm", "x%_ohm", "u%_ohm", "expanded%_ohm", "z%_ohm",
                                   "phase%_deg", "main%", "main%_value", "main%_uncertainty",
                                   "secondary%", "secondary%_value", "secondary%_uncertainty"}) {
            column.replace(column.find('%'), 1, std::to_string(t));
            h += ',' + column;
        }
    }
    h += ",verdict,deviation_pct";
    return h;
}

void FormatReadoutLogLine(const ReadoutLogRow& row, std::string& line) {
    const VectorReading& v = *row.reading;
    line.clear();
    line += row.timeUtc;
    Field(line, row.elapsed);
    Field(line, row.block);
    Field(line, std::string_view(MeasureModeKey(v.mode)));
    Field(line, v.valid);
    Field(line, v.settling);
    Field(line, v.loadStep);
    Field(line, row.droppedBlocks);
    Field(line, std::string_view(StateName(v.open)));
    Field(line, std::string_view(StateName(v.shortCircuit)));
    Field(line, std::string_view(StateName(v.load)));
    Field(line, row.drivePeakDbfs);
    Field(line, v.drive.clipped);
    Field(line, row.sensePeakDbfs);
    Field(line, v.sense.clipped);
    for (int t = 0; t < VECTOR_TONES; ++t) {
        const ToneImpedance& tone = v.tones[t];
        Field(line, tone.frequency);
        // An invalid block keeps its frequency but leaves the tone's other twelve cells empty, so
        // the line still matches the header.
        if (!v.valid) {
            line.append(kToneCells, ',');
            continue;
        }
        Field(line, tone.z.real());
        Field(line, tone.z.imag());
        Field(line, tone.uncertainty);
        // The expanded uncertainty comes with the part readings, so without parts its cell is
        // empty.
        if (row.parts != nullptr) {
            Field(line, row.expanded[t]);
        } else {
            line += ',';
        }
        Field(line, std::abs(tone.z));
        Field(line, std::arg(tone.z) * 180.0 / std::numbers::pi);
        if (row.parts != nullptr) {
            const PartReading& p = row.parts[t];
            // The secondary symbol is also passed the main kind, so its text can depend on which
            // quantity is the main one.
            Field(line, QuantitySymbol(p.mainKind, p.model, p.mainKind));
            Field(line, p.main.value);
            Field(line, p.main.uncertainty);
            Field(line, QuantitySymbol(p.secondaryKind, p.model, p.mainKind));
            Field(line, p.secondary.value);
            Field(line, p.secondary.uncertainty);
        } else {
            line.append(6, ',');
        }
    }
    Field(line, std::string_view(row.verdict));
    // The deviation is written only with a verdict; an empty verdict leaves both cells empty.
    if (*row.verdict != '\0') {
        Field(line, row.deviationPercent);
    } else {
        line += ',';
    }
    line += '\n';
}
