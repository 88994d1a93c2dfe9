/*
 * Turns a finished sweep run into what the user gets. FinishSweep computes the results from the
 * recordings or from a given curve, maps each failure to UsageError or InputError, then writes the
 * optional plot and parameter sheet before printing the points, so a failure in computing or
 * writing leaves nothing on stdout. ReportOf gives the writers a view that points into the
 * results, so the results must outlive it. WriteSweepPlot makes a windowless Qt application only
 * when none exists. CheckSweepStandards runs only on recordings and only before computing;
 * CheckSweepPoints runs only on recordings and only after printing.
 */
#include "cli/sweep_output.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/cli_error.h"
#include "cli/sweep_budget.h"
#include "engine/reading_checks.h"
#include "engine/unit_text.h"
#include "plot/impedance_plot.h"
#include "plot/output_target.h"
#include "writers/format_list.h"
#include "writers/text_format.h"

namespace {

// Writes `text` to `path` whole or not at all (a FIFO or a device as a stream); throws
// InputError with the system's reason.
void WriteWhole(const std::string& path, const std::string& text) {
    std::string error;
    if (!WriteOutputFile(path, text.data(), text.size(), error)) {
        throw InputError(path + ": cannot write the parameter sheet: " + error);
    }
}

}  // namespace

SweepReport ReportOf(const SweepResults& results) {
    SweepReport report = CurveReport(results.points);
    // The speaker and the methods are pointed to only when the run found them, so a writer sees
    // them absent for a driver not fitted or mechanics not found.
    if (results.speakerFitted) {
        report.speaker = &results.speaker;
    }
    if (results.mechanicsFound) {
        report.methods = &results.methods;
    }
    report.vasMethod = results.vasMethod;
    return report;
}

void PrintSweep(std::ostream& out, std::ostream& err, FormatId format, const SweepResults& results,
                Charset charset, bool oneTable) {
    const SweepText text = FormatOf(format).sweep(ReportOf(results), charset, oneTable);
    // The aside goes out first, and the body is flushed so the points reach stdout before any
    // warning FinishSweep writes to err after printing.
    err << text.aside;
    out << text.body << std::flush;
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
    // An existing application is used as it is and `app` stays null; one without a GUI cannot draw
    // and is refused.
    if (QCoreApplication::instance() == nullptr) {
        // The offscreen platform's start-up notes (no runtime folder) are not the user's news.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        app = std::make_unique<QGuiApplication>(argc, argv);
        // The previous handler comes back at once, so Qt messages after start-up are reported as
        // before.
        qInstallMessageHandler(previous);
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        throw InputError(path + ": cannot draw without a GUI application");
    }
    std::string error;
    std::vector<PlotCurve> curves = {{points, QString()}};
    QStringList notes;
    // The grid's step divides by count - 1, so the model needs two points or more; count is then
    // 16 or more.
    if (results.speakerFitted && points.size() > 1) {
        // The model on a grid eight times as fine as the points'.
        const SpeakerParameters& p = results.speaker.parameters;
        std::vector<SweepPoint> model;
        const double low = points.front().frequency, high = points.back().frequency;
        const std::size_t count = 8 * points.size();
        for (std::size_t i = 0; i < count; ++i) {
            // Log-spaced from low to high inclusive: for points from 10 Hz to 1000 Hz, i = 0 gives
            // 10 Hz, i = count - 1 gives 1000 Hz, and halfway along the exponent gives 100 Hz.
            const double f =
                low * std::pow(high / low, static_cast<double>(i) / static_cast<double>(count - 1));
            model.push_back({f, SpeakerImpedance(p, f), 0.0});
        }
        curves[0].label = QStringLiteral("measured");
        curves.push_back(
            {model,
             QStringLiteral("fitted (%1 coil)").arg(QString::fromUtf8(CoilModelKey(p.coil)))});
        // The parameter sheet's lines become the notes beside the plot, with blank lines dropped.
        notes = QString::fromStdString(TextSheet(ReportOf(results), Charset::Utf8))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    if (WriteImpedancePlot(path, curves, QString::fromStdString(title), error, notes) !=
        PlotFileResult::Ok) {
        throw InputError(error);
    }
}

void FinishSweep(SweepRun& run, const SweepOutput& output, const std::string& title,
                 const CommandIo& io, const std::vector<SweepPoint>* curve) {
    // Only recordings have open and short stages to compare; a given curve skips the check.
    if (curve == nullptr) {
        CheckSweepStandards(run);
    }
    const SweepRunResult result = curve != nullptr ? run.ComputeFromCurve(*curve, output.compute)
                                                   : run.Compute(output.compute);
    // A fit that refuses the input is a usage error either way; from a curve every other failure
    // is one too, while from recordings the other failures are input errors.
    if (result == SweepRunResult::FitFailed || (curve != nullptr && result != SweepRunResult::Ok)) {
        throw UsageError(run.ErrorText(result));
    }
    if (result != SweepRunResult::Ok) {
        throw InputError(run.ErrorText(result));
    }
    // The files are written before anything is printed, so a failure to write them throws with
    // stdout still empty.
    if (!output.plotPath.empty()) {
        WriteSweepPlot(output.plotPath, run.Results(), title);
    }
    if (!output.parametersPath.empty()) {
        // A sheet format by the file's extension; a plain text sheet for any other name.
        const std::string& p = output.parametersPath;
        const FormatEntry* sheet = FormatForPath(p, DataKind::ParameterSheet);
        WriteWhole(p, (sheet != nullptr ? *sheet : FormatOf(FormatId::Text))
                          .sheet(ReportOf(run.Results()), io.charset));
    }
    // With a sheet written to a file, the printed output holds the points alone.
    PrintSweep(io.out, io.err, output.format, run.Results(), io.charset,
               !output.parametersPath.empty());
    if (output.verbose) {
        // The budget joins the points on out only for text; for other formats it goes to err.
        PrintSweepBudget(output.format == FormatId::Text ? io.out : io.err, run.Results().points,
                         run.Setup(), io.charset);
    }
    // A curve read from an impedance file is taken as it is; recordings are checked.
    if (curve == nullptr) {
        CheckSweepPoints(run.Results().points, run.Setup().seriesResistance, io.err, io.charset);
    }
}

void CheckSweepStandards(const SweepRun& run) {
    // Without both stages there is nothing to compare.
    if (!run.HasStage(SweepStage::Open) || !run.HasStage(SweepStage::Short)) {
        return;
    }
    const std::vector<StepRatio>& open = run.StageRatios(SweepStage::Open).steps;
    const std::vector<StepRatio>& shorted = run.StageRatios(SweepStage::Short).steps;
    std::size_t count = 0;
    // The steps are paired by index; the longer list's extra steps are not compared.
    for (std::size_t i = 0; i < open.size() && i < shorted.size(); ++i) {
        count += OpenReadsAsShort(open[i].ratio.value, shorted[i].ratio.value) ? 1 : 0;
    }
    // More than half the open steps: with 20 of them, 11 that read as shorted throw and 10 do not.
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
    // A first fault at the end of the points means none was found, and nothing is said.
    if (summary.first == points.size()) {
        return;
    }
    // Only negative resistances and open leads are counted.
    const std::size_t count = summary.negative + summary.open;
    const SweepPoint& first = points[summary.first];
    // Every point open gets its own message before the counted one.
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
    // A run of faults to the end is thrown only when it holds negative resistances.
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
