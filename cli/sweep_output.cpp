#include "cli/sweep_output.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/cli_error.h"
#include "engine/reading_checks.h"
#include "plot/impedance_plot.h"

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
    const char* unit;
};

std::vector<Parameter> ParametersOf(const SweepResults& results) {
    std::vector<Parameter> list;
    if (!results.speakerFitted) {
        return list;
    }
    const SpeakerParameters& s = results.speaker.parameters;
    list = {{"re_ohm", "Re", s.re, "ohm"}, {"fs_hz", "fs", s.fs, "Hz"},
            {"qms", "Qms", s.qms, ""},     {"qes", "Qes", s.qes, ""},
            {"qts", "Qts", s.qts, ""},     {"le_mh", "Le", s.le * 1e3, "mH"}};
    if (results.mechanicsFound) {
        const DriverMechanics& m = results.mechanics;
        list.push_back({"mms_g", "Mms", m.mms * 1e3, "g"});
        list.push_back({"cms_mm_per_n", "Cms", m.cms * 1e3, "mm/N"});
        list.push_back({"bl_tm", "BL", m.bl, "T m"});
        if (m.vas > 0.0) {
            list.push_back({"sd_cm2", "Sd", m.sd * 1e4, "cm2"});
            list.push_back({"vas_l", "Vas", m.vas * 1e3, "l"});
        }
    }
    return list;
}

}  // namespace

void PrintSweep(std::ostream& out, std::ostream& err, SweepFormat format,
                const SweepResults& results) {
    const std::vector<Parameter> parameters = ParametersOf(results);
    std::string text;
    char row[256];
    switch (format) {
        case SweepFormat::Text:
            std::snprintf(row, sizeof row, "%12s %14s %10s %15s %14s %15s\n", "frequency_hz",
                          "impedance_ohm", "phase_deg", "resistance_ohm", "reactance_ohm",
                          "uncertainty_ohm");
            text += row;
            for (const SweepPoint& p : results.points) {
                std::snprintf(row, sizeof row, "%12.2f %14.6g %10.3f %15.6g %14.6g %15.3g\n",
                              p.frequency, p.Magnitude(), p.PhaseDegrees(), p.z.real(), p.z.imag(),
                              p.uncertainty);
                text += row;
            }
            if (!parameters.empty()) {
                text += "\n";
                for (const Parameter& q : parameters) {
                    std::snprintf(row, sizeof row,
                                  *q.unit != 0 ? "%-4s %12.6g %s\n" : "%-4s %12.6g\n", q.label,
                                  q.value, q.unit);
                    text += row;
                }
            }
            break;
        case SweepFormat::Csv:
            text +=
                "frequency_hz,impedance_ohm,phase_deg,resistance_ohm,reactance_ohm,"
                "uncertainty_ohm\n";
            for (const SweepPoint& p : results.points) {
                const auto cell = [](double value) { return Cell(value, SweepFormat::Csv); };
                text += cell(p.frequency) + "," + cell(p.Magnitude()) + "," +
                        cell(p.PhaseDegrees()) + "," + cell(p.z.real()) + "," + cell(p.z.imag()) +
                        "," + cell(p.uncertainty) + "\n";
            }
            if (!parameters.empty()) {
                text += "\nparameter,value,unit\n";
                for (const Parameter& q : parameters) {
                    text += std::string(q.key) + "," + Cell(q.value, SweepFormat::Csv) + "," +
                            q.unit + "\n";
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
                        ", \"uncertainty_ohm\": " + cell(p.uncertainty) + "}";
            }
            text += "\n]";
            if (!parameters.empty()) {
                text += ",\n\"speaker\": {";
                for (std::size_t i = 0; i < parameters.size(); ++i) {
                    text += std::string(i == 0 ? "" : ", ") + "\"" + parameters[i].key +
                            "\": " + Cell(parameters[i].value, SweepFormat::Json);
                }
                text += "}";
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
            for (const Parameter& q : parameters) {
                std::snprintf(row, sizeof row, "%s %.6g %s\n", q.label, q.value, q.unit);
                err << row;
            }
            break;
    }
    out << text << std::flush;
}

void WriteSweepPlot(const std::string& path, const std::vector<SweepPoint>& points,
                    const std::string& title) {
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
    if (WriteImpedancePlot(path, {{points, QString()}}, QString::fromStdString(title), error) !=
        PlotFileResult::Ok) {
        throw InputError(error);
    }
}

void FinishSweep(SweepRun& run, const SweepOutput& output, const std::string& title,
                 std::ostream& out, std::ostream& err) {
    CheckSweepStandards(run);
    const SweepRunResult result = run.Compute(output.compute);
    if (result != SweepRunResult::Ok) {
        throw InputError(run.ErrorText(result));
    }
    if (!output.plotPath.empty()) {
        WriteSweepPlot(output.plotPath, run.Results().points, title);
    }
    PrintSweep(out, err, output.format, run.Results());
    CheckSweepPoints(run.Results().points, run.Setup().seriesResistance, err);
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
                      std::ostream& err) {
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
                      "as open leads (|Z| %.4g +- %.3g ohm)",
                      count, points.size(), first.frequency, first.Magnitude(), first.uncertainty);
    } else {
        std::snprintf(text, sizeof text,
                      "%zu of %zu points read a resistance below zero beyond its uncertainty, "
                      "which no part does, the first at %.6g Hz (%.4g +- %.3g ohm)",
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
    err << "qx-cli: warning: " << text << std::endl;
}
