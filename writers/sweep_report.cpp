/*
 * Turns a fitted driver into the ordered list of named values the writers print, each with its
 * sigma and display unit, and formats numbers at six significant digits. The list order is the
 * print order: the base values, then the coil model's own terms, then the mechanics of the first
 * Vas method.
 */
#include "writers/sweep_report.h"

#include <cstdio>

// Values and sigmas are scaled together by 1e3 or 1e4 into the units named; Sd and Vas are listed
// only when a Vas above zero was found.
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

std::vector<Parameter> ParametersOf(const SweepReport& report) {
    std::vector<Parameter> list;
    // Without a fitted driver the list is empty.
    if (report.speaker == nullptr) {
        return list;
    }
    const SpeakerParameters& s = report.speaker->parameters;
    const SpeakerUncertainty& u = report.speaker->uncertainty;
    list = {{"re_ohm", "Re", s.re, u.re, "ohm"},
            {"fs_hz", "fs", s.fs, u.fs, "Hz"},
            {"qms", "Qms", s.qms, u.qms, ""},
            {"qes", "Qes", s.qes, u.qes, ""},
            {"qts", "Qts", s.qts, u.qts, ""}};
    // Each coil model adds only its own terms; Plain and Lr2 both start with le_mh.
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
    if (report.HasMechanics()) {
        const std::vector<Parameter> m = MechanicsOf(report.methods->front());
        list.insert(list.end(), m.begin(), m.end());
    }
    return list;
}

// %.6g keeps six significant digits: 0.000123456789 becomes 0.000123457 and 1234567 becomes
// 1.23457e+06.
std::string SixDigits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}
