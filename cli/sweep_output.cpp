#include "cli/sweep_output.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>

#include "cli/cli_error.h"
#include "plot/impedance_plot.h"

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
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
                text += Number(p.frequency) + "," + Number(p.Magnitude()) + "," +
                        Number(p.PhaseDegrees()) + "," + Number(p.z.real()) + "," +
                        Number(p.z.imag()) + "," + Number(p.uncertainty) + "\n";
            }
            if (!parameters.empty()) {
                text += "\nparameter,value,unit\n";
                for (const Parameter& q : parameters) {
                    text += std::string(q.key) + "," + Number(q.value) + "," + q.unit + "\n";
                }
            }
            break;
        case SweepFormat::Json: {
            text += "{\"points\": [";
            for (std::size_t i = 0; i < results.points.size(); ++i) {
                const SweepPoint& p = results.points[i];
                text += std::string(i == 0 ? "\n" : ",\n") +
                        "  {\"frequency_hz\": " + Number(p.frequency) +
                        ", \"impedance_ohm\": " + Number(p.Magnitude()) +
                        ", \"phase_deg\": " + Number(p.PhaseDegrees()) +
                        ", \"resistance_ohm\": " + Number(p.z.real()) +
                        ", \"reactance_ohm\": " + Number(p.z.imag()) +
                        ", \"uncertainty_ohm\": " + Number(p.uncertainty) + "}";
            }
            text += "\n]";
            if (!parameters.empty()) {
                text += ",\n\"speaker\": {";
                for (std::size_t i = 0; i < parameters.size(); ++i) {
                    text += std::string(i == 0 ? "" : ", ") + "\"" + parameters[i].key +
                            "\": " + Number(parameters[i].value);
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
    const SweepRunResult result = run.Compute(output.compute);
    if (result != SweepRunResult::Ok) {
        throw InputError(run.ErrorText(result));
    }
    if (!output.plotPath.empty()) {
        WriteSweepPlot(output.plotPath, run.Results().points, title);
    }
    PrintSweep(out, err, output.format, run.Results());
}
