/*
 * Writes sweeps and fitted driver values as JSON. JsonSweep emits the points array, one object per
 * line, and appends the speaker object built by JsonSheet when the report has a fit; JsonSheetFile
 * writes that object alone. Non-finite numbers become null, and objects are extended by removing
 * their closing brace, appending keys, then closing them again.
 */
#include "writers/json_format.h"

#include <cmath>

namespace {

// A number for JSON: null when not finite, as "inf" and "nan" are not JSON.
std::string JsonNumber(double value) {
    return std::isfinite(value) ? SixDigits(value) : "null";
}

// Builds a flat object from the parameters' keys and either their values or, with `sigmas`, their
// uncertainties, so the same keys appear in both.
std::string JsonObject(const std::vector<Parameter>& list, bool sigmas) {
    std::string text = "{";
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += std::string(i == 0 ? "" : ", ") + "\"" + list[i].key +
                "\": " + JsonNumber(sigmas ? list[i].sigma : list[i].value);
    }
    return text + "}";
}

}  // namespace

std::string JsonSheet(const SweepReport& report) {
    const std::vector<Parameter> list = ParametersOf(report);
    // Expects report.speaker to be set.
    const SpeakerFit& fit = *report.speaker;
    std::string text = JsonObject(list, false);
    // Drops the closing brace so the fit's other keys join the same object.
    text.pop_back();
    text += std::string(", \"coil\": \"") + CoilModelKey(fit.parameters.coil) + "\"";
    // The residual is a fraction; times 100 it is a percentage, 0.012 giving 1.2.
    text += ", \"residual_percent\": " + JsonNumber(100.0 * fit.residual);
    text += std::string(", \"fit_grade\": \"") + FitGrade(fit.residual) + "\"";
    if (fit.freeRe > 0.0) {
        text += ", \"re_fitted_ohm\": " + JsonNumber(fit.freeRe);
    }
    text += ", \"coil_models\": [";
    for (std::size_t i = 0; i < fit.trials.size(); ++i) {
        const CoilTrial& t = fit.trials[i];
        text += std::string(i == 0 ? "" : ", ") + "{\"coil\": \"" + CoilModelKey(t.model) +
                "\", \"fitted\": " + (t.result == SpeakerFitResult::Ok ? "true" : "false") +
                ", \"residual_percent\": " + JsonNumber(100.0 * t.residual) + "}";
    }
    text += "]";
    if (report.HasMechanics()) {
        const std::vector<MechanicsFit>& methods = *report.methods;
        text += std::string(", \"vas_method\": \"") + VasMethodKey(report.vasMethod) + "\"";
        text += ", \"vas_methods\": [";
        for (std::size_t i = 0; i < methods.size(); ++i) {
            const std::vector<Parameter> m = MechanicsOf(methods[i]);
            std::string object = JsonObject(m, false);
            // Each method's object holds its values, its method key and a nested uncertainty
            // object with the same keys.
            object.pop_back();
            text += std::string(i == 0 ? "" : ", ") + object + ", \"vas_method\": \"" +
                    VasMethodKey(methods[i].method) +
                    "\", \"uncertainty\": " + JsonObject(m, true) + "}";
        }
        text += "]";
    }
    std::vector<Parameter> sigmas = list;
    // The fitted Re's uncertainty is added only when its value key was written, which keeps the
    // keys of the two objects matched.
    if (fit.freeRe > 0.0) {
        sigmas.push_back({"re_fitted_ohm", "", 0.0, fit.freeReSigma, ""});
    }
    text += ", \"uncertainty\": " + JsonObject(sigmas, true) + "}";
    return text;
}

// The charset and curve-alone flag are not read.
SweepText JsonSweep(const SweepReport& report, Charset, bool) {
    const std::vector<SweepPoint>& points = *report.points;
    std::string text = "{\"points\": [";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const SweepPoint& p = points[i];
        text += std::string(i == 0 ? "\n" : ",\n") +
                "  {\"frequency_hz\": " + JsonNumber(p.frequency) +
                ", \"impedance_ohm\": " + JsonNumber(p.Magnitude()) +
                ", \"phase_deg\": " + JsonNumber(p.PhaseDegrees()) +
                ", \"resistance_ohm\": " + JsonNumber(p.z.real()) +
                ", \"reactance_ohm\": " + JsonNumber(p.z.imag()) +
                ", \"uncertainty_ohm\": " + JsonNumber(p.uncertainty) +
                ", \"expanded_uncertainty_ohm\": " + JsonNumber(p.expanded) + "}";
    }
    text += "\n]";
    if (report.speaker != nullptr) {
        text += ",\n\"speaker\": " + JsonSheet(report);
    }
    text += "}\n";
    return {text, {}};
}

std::string JsonSheetFile(const SweepReport& report, Charset) {
    return JsonSheet(report) + "\n";
}
