// The list of output formats: each entry complete, the names and filters the front ends take
// from it, and every curve a format writes read back at the sweep's resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "engine/speaker_fit.h"
#include "tests/support/named_case.h"
#include "writers/format_list.h"
#include "writers/sweep_file.h"

namespace {

using qx_test::PrintTo;

constexpr DataKind kKinds[] = {DataKind::Reading, DataKind::SweepCurve, DataKind::ParameterSheet,
                               DataKind::ReadoutLog, DataKind::DeviceList};

// The resolution of the sweep's points: about 3e-5 of |Z|.
constexpr double kRelativeUncertainty = 3e-5;

// A loudspeaker's curve from 20 Hz to 20 kHz at 12 points per octave: 6 to 46 ohm, phases on
// both sides of zero, each point with the sweep's uncertainty.
std::vector<SweepPoint> DriverCurve() {
    std::vector<SweepPoint> points;
    for (int k = 0; k <= 120; ++k) {
        const double f = 20.0 * std::pow(2.0, k / 12.0);
        const double w = 2.0 * std::numbers::pi * f;
        const std::complex<double> motion =
            40.0 / std::complex<double>(1.0, 5.0 * (f / 50.0 - 50.0 / f));
        const std::complex<double> z = std::complex<double>(6.0, w * 0.5e-3) + motion;
        points.push_back({f, z, kRelativeUncertainty * std::abs(z)});
    }
    return points;
}

TEST(FormatList, EveryEntryIsCompleteAndNamedOnce) {
    std::set<std::string> names, extensions;
    for (const FormatEntry& f : Formats()) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(names.insert(f.name).second) << "a name twice";
        EXPECT_TRUE(extensions.insert(f.extension).second) << "an extension twice";
        EXPECT_NE(f.kinds, 0u);
        EXPECT_NE(std::string(f.caption), "");
        EXPECT_EQ(f.sweep != nullptr, Writes(f, DataKind::SweepCurve));
        EXPECT_EQ(f.sheet != nullptr, Writes(f, DataKind::ParameterSheet));
        EXPECT_EQ(f.readings != nullptr, Writes(f, DataKind::Reading));
        EXPECT_EQ(f.vectorReadings != nullptr, Writes(f, DataKind::Reading));
        EXPECT_EQ(f.devices != nullptr, Writes(f, DataKind::DeviceList));
        EXPECT_TRUE(!f.readsBack || Writes(f, DataKind::SweepCurve));
        EXPECT_EQ(&FormatOf(f.id), &f);
    }
    for (DataKind kind : kKinds) {
        EXPECT_FALSE(FormatsFor(kind).empty()) << static_cast<unsigned>(kind);
    }
}

// --format's words, its error's list and the file dialogs' lines, for every kind.
TEST(FormatList, NamesAndFiltersListEveryFormatOfAKindInOrder) {
    for (DataKind kind : kKinds) {
        const std::vector<const FormatEntry*> formats = FormatsFor(kind);
        std::string names, choices, filter;
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const FormatEntry& f = *formats[i];
            EXPECT_EQ(FindFormat(f.name, kind), &f);
            names += (i == 0 ? "" : "|") + std::string(f.name);
            choices += (i == 0                    ? ""
                        : i + 1 == formats.size() ? " or "
                                                  : ", ") +
                       std::string(f.name);
            filter += std::string(f.caption) + " (*." + f.extension + ");;";
        }
        EXPECT_EQ(FormatNames(kind, "|"), names);
        EXPECT_EQ(FormatChoices(kind), choices);
        EXPECT_EQ(FileDialogFilter(kind, {"PNG images (*.png)"}),
                  filter + "PNG images (*.png);;All files (*)");
        EXPECT_EQ(FileDialogFilter(kind, {}, false), filter.substr(0, filter.size() - 2));
    }
    for (const FormatEntry& f : Formats()) {
        for (DataKind kind : kKinds) {
            if (!Writes(f, kind)) {
                EXPECT_EQ(FindFormat(f.name, kind), nullptr) << f.name;
            }
        }
    }
    EXPECT_EQ(FindFormat("JSON", DataKind::Reading), nullptr) << "names are typed as listed";
}

struct PathCase {
    const char* name;
    const char* path;
    DataKind kind;
    const char* format;  // "": none
};

const PathCase kPathCases[] = {
    {"lower case", "out/curve.zma", DataKind::SweepCurve, "zma"},
    {"upper case", "CURVE.CSV", DataKind::SweepCurve, "csv"},
    {"sheet as JSON", "driver.json", DataKind::ParameterSheet, "json"},
    {"sheet as text", "driver.txt", DataKind::ParameterSheet, "text"},
    {"a format that writes no sheets", "driver.zma", DataKind::ParameterSheet, ""},
    {"no extension", "curve", DataKind::SweepCurve, ""},
    {"a dot in a folder only", "run.1/curve", DataKind::SweepCurve, ""},
    {"an unknown extension", "curve.dat", DataKind::SweepCurve, ""},
};

class FormatForPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(FormatForPathTest, ChoosesByTheExtension) {
    const PathCase& c = GetParam();
    const FormatEntry* found = FormatForPath(c.path, c.kind);
    EXPECT_EQ(found == nullptr ? "" : std::string(found->name), c.format);
}

INSTANTIATE_TEST_SUITE_P(Paths, FormatForPathTest, ::testing::ValuesIn(kPathCases),
                         qx_test::CaseName());

// Every format that writes curves the reader takes gives back each point to within half its
// uncertainty, in both character sets; none writes aside when the curve is asked alone.
TEST(FormatList, EveryCurveFormatReadsBackAtTheSweepsResolution) {
    const std::vector<SweepPoint> curve = DriverCurve();
    SpeakerFit fit;
    fit.parameters = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
    SweepReport withDriver = CurveReport(curve);
    withDriver.speaker = &fit;
    int readBack = 0;
    for (const FormatEntry* f : FormatsFor(DataKind::SweepCurve)) {
        for (Charset charset : {Charset::Utf8, Charset::Ascii}) {
            SCOPED_TRACE(std::string(f->name) + (charset == Charset::Utf8 ? " utf-8" : " ascii"));
            EXPECT_EQ(f->sweep(withDriver, charset, true).aside, "");
            const SweepText text = f->sweep(CurveReport(curve), charset, false);
            EXPECT_EQ(text.aside, "");
            if (!f->readsBack) {
                continue;
            }
            ++readBack;
            const SweepFileRead read = ParseSweepFile(text.body);
            ASSERT_TRUE(read.ok) << read.error;
            ASSERT_EQ(read.points.size(), curve.size());
            for (std::size_t i = 0; i < curve.size(); ++i) {
                const SweepPoint& p = curve[i];
                EXPECT_LE(std::abs(read.points[i].frequency - p.frequency),
                          std::max(0.005, 5e-6 * p.frequency))
                    << p.frequency;
                EXPECT_LE(std::abs(read.points[i].z - p.z), 0.5 * p.uncertainty) << p.frequency;
            }
        }
    }
    EXPECT_GE(readBack, 2 * 3) << "text, csv and zma";
}

// The curve file qx-cli and the window write, at the digits chosen for it.
TEST(FormatList, CsvCurveKeepsSevenSignificantDigits) {
    std::vector<SweepPoint> curve = {{1234.56789, {6.123456789, -0.000123456789}, 1.8e-4}};
    // A curve read from a file states no expanded uncertainty: its cell stays empty.
    EXPECT_EQ(FormatOf(FormatId::Csv).sweep(CurveReport(curve), Charset::Utf8, true).body,
              "frequency_hz,impedance_ohm,phase_deg,resistance_ohm,reactance_ohm,uncertainty_ohm,"
              "expanded_uncertainty_ohm\n"
              "1234.568,6.123457,-0.001155157,6.123457,-0.0001234568,0.00018,\n");
    curve[0].expanded = 0.0123456789;
    EXPECT_EQ(FormatOf(FormatId::Csv).sweep(CurveReport(curve), Charset::Utf8, true).body,
              "frequency_hz,impedance_ohm,phase_deg,resistance_ohm,reactance_ohm,uncertainty_ohm,"
              "expanded_uncertainty_ohm\n"
              "1234.568,6.123457,-0.001155157,6.123457,-0.0001234568,0.00018,0.01234568\n");
}

// Every sheet format writes the fitted driver's values as a whole file.
TEST(FormatList, EverySheetFormatWritesTheDriversValues) {
    const std::vector<SweepPoint> curve = DriverCurve();
    SpeakerFit fit;
    fit.parameters = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
    SweepReport report = CurveReport(curve);
    report.speaker = &fit;
    for (const FormatEntry* f : FormatsFor(DataKind::ParameterSheet)) {
        SCOPED_TRACE(f->name);
        const std::string sheet = f->sheet(report, Charset::Ascii);
        ASSERT_FALSE(sheet.empty());
        EXPECT_EQ(sheet.back(), '\n');
        EXPECT_NE(sheet.find("50"), std::string::npos) << sheet;     // fs
        EXPECT_NE(sheet.find("plain"), std::string::npos) << sheet;  // the coil model
    }
}

}  // namespace
