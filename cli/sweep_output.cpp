#include "cli/sweep_output.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "cli/cli_error.h"
#include "cli/sweep_budget.h"
#include "cli/unit_text.h"
#include "engine/measured_text.h"
#include "engine/reading_checks.h"
#include "plot/impedance_plot.h"
#include "plot/output_target.h"

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A number for CSV and JSON: empty or null when not finite, as "inf" and "nan" are neither.
std::string Cell(double value, SweepFormat format) {
    if (!std::isfinite(value)) {
        return format == SweepFormat::Json ? "null" : "";
    }
    return Number(value);
}

struct Parameter {
    const char* key;    // json key
    const char* label;  // text and csv
    double value;
    double sigma;      // one standard deviation; 0 when none is known
    const char* unit;  // ASCII; the text sheet spells it as the windows do (SheetUnit)
};

// The mechanical values of one method, in output units.
std::vector<Parameter> MechanicsOf(const MechanicsFit& fit) {
    const DriverMechanics& m = fit.values;
    const DriverMechanics& u = fit.sigma;
    std::vector<Parameter> list = {{"mms_g", "Mms", m.mms * 1e3, u.mms * 1e3, "g"},
                                   {"cms_mm_per_n", "Cms", m.cms * 1e3, u.cms * 1e3, "mm/N"},
                                   {"bl_tm", "BL", m.bl, u.bl, "T m"}};
    if (m.vas > 0.0) {
        list.push_back({"sd_cm2", "Sd", m.sd * 1e4, u.sd * 1e4, "cm2"});
        list.push_back({"vas_l", "Vas", m.vas * 1e3, u.vas * 1e3, "l"});
    }
    return list;
}

std::vector<Parameter> ParametersOf(const SweepResults& results) {
    std::vector<Parameter> list;
    if (!results.speakerFitted) {
        return list;
    }
    const SpeakerParameters& s = results.speaker.parameters;
    const SpeakerUncertainty& u = results.speaker.uncertainty;
    list = {{"re_ohm", "Re", s.re, u.re, "ohm"},
            {"fs_hz", "fs", s.fs, u.fs, "Hz"},
            {"qms", "Qms", s.qms, u.qms, ""},
            {"qes", "Qes", s.qes, u.qes, ""},
            {"qts", "Qts", s.qts, u.qts, ""}};
    switch (s.coil) {
        case CoilModel::Plain:
            list.push_back({"le_mh", "Le", s.le * 1e3, u.le * 1e3, "mH"});
            break;
        case CoilModel::Lr2:
            list.push_back({"le_mh", "Le", s.le * 1e3, u.le * 1e3, "mH"});
            list.push_back({"l2_mh", "L2", s.l2 * 1e3, u.l2 * 1e3, "mH"});
            list.push_back({"r2_ohm", "R2", s.r2, u.r2, "ohm"});
            break;
        case CoilModel::PowerLaw:
            list.push_back({"krm", "Krm", s.krm, u.krm, ""});
            list.push_back({"erm", "Erm", s.erm, u.erm, ""});
            list.push_back({"kxm", "Kxm", s.kxm, u.kxm, ""});
            list.push_back({"exm", "Exm", s.exm, u.exm, ""});
            break;
        case CoilModel::Fractional:
            list.push_back({"leach_k", "K", s.fracK, u.fracK, ""});
            list.push_back({"leach_n", "n", s.fracN, u.fracN, ""});
            break;
    }
    if (results.mechanicsFound) {
        const std::vector<Parameter> m = MechanicsOf(results.methods.front());
        list.insert(list.end(), m.begin(), m.end());
    }
    return list;
}

std::string JsonObject(const std::vector<Parameter>& list, bool sigmas) {
    std::string text = "{";
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += std::string(i == 0 ? "" : ", ") + "\"" + list[i].key +
                "\": " + Cell(sigmas ? list[i].sigma : list[i].value, SweepFormat::Json);
    }
    return text + "}";
}

// The driver's values as one JSON object: every value, the coil model kept, the fit's grade,
// each model tried, each Vas method, and "uncertainty" with one sigma per value.
std::string SpeakerJson(const SweepResults& results) {
    const std::vector<Parameter> list = ParametersOf(results);
    const SpeakerFit& fit = results.speaker;
    std::string text = JsonObject(list, false);
    text.pop_back();
    text += std::string(", \"coil\": \"") + CoilModelKey(fit.parameters.coil) + "\"";
    text += ", \"residual_percent\": " + Cell(100.0 * fit.residual, SweepFormat::Json);
    text += std::string(", \"fit_grade\": \"") + FitGrade(fit.residual) + "\"";
    if (fit.freeRe > 0.0) {
        text += ", \"re_fitted_ohm\": " + Cell(fit.freeRe, SweepFormat::Json);
    }
    text += ", \"coil_models\": [";
    for (std::size_t i = 0; i < fit.trials.size(); ++i) {
        const CoilTrial& t = fit.trials[i];
        text += std::string(i == 0 ? "" : ", ") + "{\"coil\": \"" + CoilModelKey(t.model) +
                "\", \"fitted\": " + (t.result == SpeakerFitResult::Ok ? "true" : "false") +
                ", \"residual_percent\": " + Cell(100.0 * t.residual, SweepFormat::Json) + "}";
    }
    text += "]";
    if (results.mechanicsFound) {
        text += std::string(", \"vas_method\": \"") + VasMethodKey(results.vasMethod) + "\"";
        text += ", \"vas_methods\": [";
        for (std::size_t i = 0; i < results.methods.size(); ++i) {
            const std::vector<Parameter> m = MechanicsOf(results.methods[i]);
            std::string object = JsonObject(m, false);
            object.pop_back();
            text += std::string(i == 0 ? "" : ", ") + object + ", \"vas_method\": \"" +
                    VasMethodKey(results.methods[i].method) +
                    "\", \"uncertainty\": " + JsonObject(m, true) + "}";
        }
        text += "]";
    }
    std::vector<Parameter> sigmas = list;
    if (fit.freeRe > 0.0) {
        sigmas.push_back({"re_fitted_ohm", "", 0.0, fit.freeReSigma, ""});
    }
    text += ", \"uncertainty\": " + JsonObject(sigmas, true) + "}";
    return text;
}

// The unit of a sheet row: the windows' spelling where the locale takes UTF-8.
std::string SheetUnit(std::string_view unit, Charset charset) {
    static constexpr std::pair<std::string_view, Unit> kNamed[] = {{"ohm", Unit::Ohm},
                                                                   {"T m", Unit::TeslaMetre},
                                                                   {"l", Unit::Litre},
                                                                   {"cm2", Unit::SquareCentimetre}};
    for (const auto& [ascii, named] : kNamed) {
        if (ascii == unit) {
            return UnitText(named, charset);
        }
    }
    return std::string(unit);
}

// "6.0123 ± 0.0034 Ω" spelled for `charset`.
std::string SheetValue(const Parameter& q, Charset charset) {
    return Spelled(JoinMeasured(FormatMeasured(q.value, q.sigma, PrefixStyle::None),
                                SheetUnit(q.unit, charset)),
                   charset);
}

// A label padded to the sheet's first column.
std::string Label(const char* label) {
    std::string text(label);
    text.resize(std::max<std::size_t>(text.size(), 4), ' ');
    return text + " ";
}

// The driver's values as a plain sheet, one "name value ± sigma unit" per line, each value at
// the digits its sigma supports.
std::string SpeakerSheet(const SweepResults& results, Charset charset) {
    const SpeakerFit& fit = results.speaker;
    std::string text;
    char row[256];
    for (const Parameter& q : ParametersOf(results)) {
        text += Label(q.label) + SheetValue(q, charset) + "\n";
    }
    if (fit.freeRe > 0.0) {
        const Parameter free{"", "", fit.freeRe, fit.freeReSigma, "ohm"};
        text += "Re held at the DC value; the fit alone finds " + SheetValue(free, charset) + "\n";
    }
    std::snprintf(row, sizeof row, "coil %s, residual %.3g %% (%s)\n",
                  CoilModelKey(fit.parameters.coil), 100.0 * fit.residual, FitGrade(fit.residual));
    text += row;
    for (const CoilTrial& t : fit.trials) {
        if (t.result == SpeakerFitResult::Ok) {
            std::snprintf(row, sizeof row, "  tried %-6s residual %.3g %%\n", CoilModelKey(t.model),
                          100.0 * t.residual);
        } else {
            std::snprintf(row, sizeof row, "  tried %-6s did not converge\n",
                          CoilModelKey(t.model));
        }
        text += row;
    }
    if (results.mechanicsFound) {
        for (std::size_t i = 0; i < results.methods.size(); ++i) {
            text += std::string("Vas method ") + VasMethodKey(results.methods[i].method) + "\n";
            if (i == 0) {
                continue;  // its values are above
            }
            for (const Parameter& q : MechanicsOf(results.methods[i])) {
                text += "  " + Label(q.label) + SheetValue(q, charset) + "\n";
            }
        }
    }
    return text;
}

// The decimals that write `uncertainty` to its second significant digit, within [0, 6];
// -1 when it is not a finite positive number.
int DecimalsFor(double uncertainty) {
    if (!std::isfinite(uncertainty) || uncertainty <= 0.0) {
        return -1;
    }
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(uncertainty))), 0, 6);
}

// The decimals of a column: those of its finest uncertainty, but no more than seven significant
// digits of its largest magnitude; with no uncertainty known, six.
int ColumnDecimals(const std::vector<SweepPoint>& points, double (*uncertainty)(const SweepPoint&),
                   double (*magnitude)(const SweepPoint&)) {
    int decimals = -1;
    double largest = 0.0;
    for (const SweepPoint& p : points) {
        decimals = std::max(decimals, DecimalsFor(uncertainty(p)));
        if (std::isfinite(magnitude(p))) {
            largest = std::max(largest, std::fabs(magnitude(p)));
        }
    }
    const int digits = largest > 0.0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
    return decimals >= 0 ? std::min(decimals, std::clamp(6 - digits, 0, 6))
                         : std::clamp(5 - digits, 0, 6);
}

// The points as a text table: one row per frequency, every column right-aligned to its widest
// cell (counted in shown characters) with fixed decimals, "-" where a value is not finite.
std::string TextTable(const std::vector<SweepPoint>& points, Charset charset) {
    const std::string ohm = std::string(" (") + UnitText(Unit::Ohm, charset) + ")";
    const auto impedance = [](const SweepPoint& p) { return p.Magnitude(); };
    const auto sigma = [](const SweepPoint& p) { return p.uncertainty; };
    const auto expanded = [](const SweepPoint& p) { return p.expanded; };
    const auto phaseSigma = [](const SweepPoint& p) {
        return p.uncertainty / p.Magnitude() * 180.0 / 3.14159265358979323846;
    };
    const int ohms = ColumnDecimals(points, sigma, impedance);
    const int degrees =
        std::min(ColumnDecimals(points, phaseSigma, [](const SweepPoint&) { return 180.0; }), 3);
    struct Column {
        std::string header;
        int decimals;
        double (*value)(const SweepPoint&);
    };
    const Column columns[] = {
        {"frequency (Hz)", 2, [](const SweepPoint& p) { return p.frequency; }},
        {"|Z|" + ohm, ohms, impedance},
        {std::string("phase (") + UnitText(Unit::Degree, charset) + ")", degrees,
         [](const SweepPoint& p) { return p.PhaseDegrees(); }},
        {"R" + ohm, ohms, [](const SweepPoint& p) { return p.z.real(); }},
        {"X" + ohm, ohms, [](const SweepPoint& p) { return p.z.imag(); }},
        {"u" + ohm, ColumnDecimals(points, sigma, sigma), sigma},
        {"U" + ohm, ColumnDecimals(points, expanded, expanded), expanded},
    };
    std::vector<std::vector<std::string>> cells(points.size());
    std::vector<std::size_t> widths;
    for (const Column& c : columns) {
        widths.push_back(ShownWidth(c.header));
    }
    for (std::size_t row = 0; row < points.size(); ++row) {
        for (std::size_t col = 0; col < std::size(columns); ++col) {
            const double value = columns[col].value(points[row]);
            char cell[400] = "-";
            if (std::isfinite(value)) {
                std::snprintf(cell, sizeof cell, "%.*f", columns[col].decimals, value);
            }
            // A value that rounds to zero is written without a sign.
            if (cell[0] == '-' && std::strspn(cell + 1, "0.") == std::strlen(cell + 1)) {
                std::memmove(cell, cell + 1, std::strlen(cell));
            }
            cells[row].push_back(cell);
            widths[col] = std::max(widths[col], ShownWidth(cell));
        }
    }
    std::string text;
    for (std::size_t col = 0; col < std::size(columns); ++col) {
        text += (col == 0 ? "" : "  ") + PadLeft(columns[col].header, widths[col]);
    }
    text += "\n";
    for (const std::vector<std::string>& row : cells) {
        for (std::size_t col = 0; col < row.size(); ++col) {
            text += (col == 0 ? "" : "  ") + PadLeft(row[col], widths[col]);
        }
        text += "\n";
    }
    return text;
}

// Writes `text` to `path` whole or not at all (a FIFO or a device as a stream); throws
// InputError with the system's reason.
void WriteWhole(const std::string& path, const std::string& text) {
    std::string error;
    if (!WriteOutputFile(path, text.data(), text.size(), error)) {
        throw InputError(path + ": cannot write the parameter sheet: " + error);
    }
}

}  // namespace

void PrintSweep(std::ostream& out, std::ostream& err, SweepFormat format,
                const SweepResults& results, Charset charset, bool oneTable) {
    const std::vector<Parameter> parameters = ParametersOf(results);
    std::string text;
    char row[256];
    switch (format) {
        case SweepFormat::Text:
            text += TextTable(results.points, charset);
            if (!parameters.empty()) {
                text += "\n" + SpeakerSheet(results, charset);
            }
            break;
        case SweepFormat::Csv:
            text +=
                "frequency_hz,impedance_ohm,phase_deg,resistance_ohm,reactance_ohm,"
                "uncertainty_ohm,expanded_uncertainty_ohm\n";
            for (const SweepPoint& p : results.points) {
                const auto cell = [](double value) { return Cell(value, SweepFormat::Csv); };
                text += cell(p.frequency) + "," + cell(p.Magnitude()) + "," +
                        cell(p.PhaseDegrees()) + "," + cell(p.z.real()) + "," + cell(p.z.imag()) +
                        "," + cell(p.uncertainty) + "," + cell(p.expanded) + "\n";
            }
            if (!parameters.empty() && !oneTable) {
                text += "\nparameter,value,uncertainty,unit\n";
                for (const Parameter& q : parameters) {
                    text += std::string(q.key) + "," + Cell(q.value, SweepFormat::Csv) + "," +
                            Cell(q.sigma, SweepFormat::Csv) + "," + q.unit + "\n";
                }
            }
            break;
        case SweepFormat::Json: {
            text += "{\"points\": [";
            for (std::size_t i = 0; i < results.points.size(); ++i) {
                const SweepPoint& p = results.points[i];
                const auto cell = [](double value) { return Cell(value, SweepFormat::Json); };
                text += std::string(i == 0 ? "\n" : ",\n") +
                        "  {\"frequency_hz\": " + cell(p.frequency) +
                        ", \"impedance_ohm\": " + cell(p.Magnitude()) +
                        ", \"phase_deg\": " + cell(p.PhaseDegrees()) +
                        ", \"resistance_ohm\": " + cell(p.z.real()) +
                        ", \"reactance_ohm\": " + cell(p.z.imag()) +
                        ", \"uncertainty_ohm\": " + cell(p.uncertainty) +
                        ", \"expanded_uncertainty_ohm\": " + cell(p.expanded) + "}";
            }
            text += "\n]";
            if (!parameters.empty()) {
                text += ",\n\"speaker\": " + SpeakerJson(results);
            }
            text += "}\n";
            break;
        }
        case SweepFormat::Zma:
            for (const SweepPoint& p : results.points) {
                std::snprintf(row, sizeof row, "%.6g %.6g %.4f\n", p.frequency, p.Magnitude(),
                              p.PhaseDegrees());
                text += row;
            }
            if (!parameters.empty() && !oneTable) {
                err << SpeakerSheet(results, charset);
            }
            break;
    }
    out << text << std::flush;
}

void WriteSweepPlot(const std::string& path, const SweepResults& results,
                    const std::string& title) {
    const std::vector<SweepPoint>& points = results.points;
    // Fonts need a GUI application; qx-cli makes one, windowless, only to draw.
    // The application takes its options out of argv, so each one gets a fresh copy that
    // outlives it.
    int argc = 3;
    char name[] = "qx-cli", option[] = "-platform", platform[] = "offscreen";
    char* argv[] = {name, option, platform, nullptr};
    std::unique_ptr<QGuiApplication> app;
    if (QCoreApplication::instance() == nullptr) {
        // The offscreen platform's start-up notes (no runtime folder) are not the user's news.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        app = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        throw InputError(path + ": cannot draw without a GUI application");
    }
    std::string error;
    std::vector<PlotCurve> curves = {{points, QString()}};
    QStringList notes;
    if (results.speakerFitted && points.size() > 1) {
        // The model on a grid eight times as fine as the points'.
        const SpeakerParameters& p = results.speaker.parameters;
        std::vector<SweepPoint> model;
        const double low = points.front().frequency, high = points.back().frequency;
        const std::size_t count = 8 * points.size();
        for (std::size_t i = 0; i < count; ++i) {
            const double f =
                low * std::pow(high / low, static_cast<double>(i) / static_cast<double>(count - 1));
            model.push_back({f, SpeakerImpedance(p, f), 0.0});
        }
        curves[0].label = QStringLiteral("measured");
        curves.push_back(
            {model,
             QStringLiteral("fitted (%1 coil)").arg(QString::fromUtf8(CoilModelKey(p.coil)))});
        notes = QString::fromStdString(SpeakerSheet(results, Charset::Utf8))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    if (WriteImpedancePlot(path, curves, QString::fromStdString(title), error, notes) !=
        PlotFileResult::Ok) {
        throw InputError(error);
    }
}

void FinishSweep(SweepRun& run, const SweepOutput& output, const std::string& title,
                 const CommandIo& io, const std::vector<SweepPoint>* curve) {
    if (curve == nullptr) {
        CheckSweepStandards(run);
    }
    const SweepRunResult result = curve != nullptr ? run.ComputeFromCurve(*curve, output.compute)
                                                   : run.Compute(output.compute);
    if (result == SweepRunResult::FitFailed || (curve != nullptr && result != SweepRunResult::Ok)) {
        throw UsageError(run.ErrorText(result));
    }
    if (result != SweepRunResult::Ok) {
        throw InputError(run.ErrorText(result));
    }
    if (!output.plotPath.empty()) {
        WriteSweepPlot(output.plotPath, run.Results(), title);
    }
    if (!output.parametersPath.empty()) {
        const std::string& p = output.parametersPath;
        const bool json = p.size() > 5 && p.compare(p.size() - 5, 5, ".json") == 0;
        WriteWhole(
            p, json ? SpeakerJson(run.Results()) + "\n" : SpeakerSheet(run.Results(), io.charset));
    }
    PrintSweep(io.out, io.err, output.format, run.Results(), io.charset,
               !output.parametersPath.empty());
    if (output.verbose) {
        PrintSweepBudget(output.format == SweepFormat::Text ? io.out : io.err, run.Results().points,
                         run.Setup(), io.charset);
    }
    // A curve read from an impedance file is taken as it is; recordings are checked.
    if (curve == nullptr) {
        CheckSweepPoints(run.Results().points, run.Setup().seriesResistance, io.err, io.charset);
    }
}

void CheckSweepStandards(const SweepRun& run) {
    if (!run.HasStage(SweepStage::Open) || !run.HasStage(SweepStage::Short)) {
        return;
    }
    const std::vector<StepRatio>& open = run.StageRatios(SweepStage::Open).steps;
    const std::vector<StepRatio>& shorted = run.StageRatios(SweepStage::Short).steps;
    std::size_t count = 0;
    for (std::size_t i = 0; i < open.size() && i < shorted.size(); ++i) {
        count += OpenReadsAsShort(open[i].ratio.value, shorted[i].ratio.value) ? 1 : 0;
    }
    if (count * 2 > open.size()) {
        throw InputError("the open leads read as shorted ones at " + std::to_string(count) +
                         " of " + std::to_string(open.size()) +
                         " frequencies; are the open and short recordings swapped, or were the "
                         "leads touching?");
    }
}

void CheckSweepPoints(const std::vector<SweepPoint>& points, double seriesResistance,
                      std::ostream& err, Charset charset) {
    std::vector<ReadingFault> faults;
    for (const SweepPoint& p : points) {
        faults.push_back(CheckReading(p.z, p.uncertainty, seriesResistance));
    }
    const FaultSummary summary = SummarizeFaults(faults);
    if (summary.first == points.size()) {
        return;
    }
    const std::size_t count = summary.negative + summary.open;
    const SweepPoint& first = points[summary.first];
    if (summary.open == points.size()) {
        throw InputError("the device reads as open leads at every frequency; is it connected?");
    }
    char text[256];
    if (faults[summary.first] == ReadingFault::ReadsAsOpen) {
        std::snprintf(text, sizeof text,
                      "%zu of %zu points read as open leads or below zero, the first at %.6g Hz "
                      "as open leads (|Z| %.4g \u00b1 %.3g \u03a9)",
                      count, points.size(), first.frequency, first.Magnitude(), first.uncertainty);
    } else {
        std::snprintf(text, sizeof text,
                      "%zu of %zu points read a resistance below zero beyond its uncertainty, "
                      "which no part does, the first at %.6g Hz (%.4g \u00b1 %.3g \u03a9)",
                      count, points.size(), first.frequency, first.z.real(), first.uncertainty);
    }
    if (summary.slipShaped && summary.negative > 0) {
        throw InputError(std::string(text) +
                         ", and every point from there on: did one input slip against the other "
                         "there (a lost sample)?");
    }
    // A few stray points leave the curve usable; more mean the wiring or the recordings.
    if (count * 10 > points.size()) {
        throw InputError(std::string(text) +
                         "; are the inputs swapped (--reverse), the sense input inverted, or the "
                         "open and short recordings swapped?");
    }
    err << "qx-cli: warning: " << Spelled(text, charset) << std::endl;
}
