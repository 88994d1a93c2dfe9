// Measures how many significant digits a saved curve needs: modelled sweeps of plain parts and
// loudspeakers on the realistic card are written as "frequency,|Z|,phase" rows at 5 to 10
// digits and read back; the table gives the worst change of a point against its stated
// uncertainty and against |Z|. Run by hand; nothing is asserted.
//   build/tests/writers/qx_curve_digits_table
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/speaker_fit.h"
#include "tests/engine/sweep_bench.h"
#include "writers/csv_format.h"
#include "writers/sweep_file.h"

namespace {

using namespace qx_test;

struct Device {
    const char* name;
    RationalImpedance z;
    double seriesOhms;
};

// The points as the curve's CSV columns at `digits`.
std::string Rows(const std::vector<SweepPoint>& points, int digits) {
    std::string text = "frequency_hz,impedance_ohm,phase_deg\n";
    char row[128];
    for (const SweepPoint& p : points) {
        std::snprintf(row, sizeof row, "%.*g,%.*g,%.*g\n", digits, p.frequency, digits,
                      p.Magnitude(), digits, p.PhaseDegrees());
        text += row;
    }
    return text;
}

}  // namespace

int main() {
    const SpeakerParameters driver = MakeSpeakerParameters(6.0, 0.5e-3, 50.0, 5.0, 0.5);
    const Device devices[] = {
        {"R 100", Resistor(100.0), 100.0},
        {"10 + 100 mH", SeriesRL(10.0, 0.1), 100.0},
        {"10k || 10 nF", ParallelRC(1e4, 10e-9), 1000.0},
        {"driver 50 Hz, Rs 10", Speaker(driver), 10.0},
    };
    std::vector<SweepPoint> all;
    SweepPlan plan;
    for (const Device& d : devices) {
        SweepBenchSetup setup;
        setup.seriesOhms = d.seriesOhms;
        setup.card = RealisticSweepCard();
        const BenchStandards standards = MeasureStandards(plan, setup);
        const std::vector<SweepPoint> points = MeasureDevice(plan, d.z, setup, standards);
        all.insert(all.end(), points.begin(), points.end());
    }
    std::vector<double> relative;
    for (const SweepPoint& p : all) {
        relative.push_back(p.uncertainty / p.Magnitude());
    }
    std::sort(relative.begin(), relative.end());
    std::printf("%zu points; u/|Z|: least %.2g %%, median %.2g %%, largest %.2g %%\n\n", all.size(),
                100.0 * relative.front(), 100.0 * relative[relative.size() / 2],
                100.0 * relative.back());
    std::printf("| digits | worst |dZ| / u | worst |dZ| / |Z| |\n|---|---|---|\n");
    for (int digits = 5; digits <= 10; ++digits) {
        const SweepFileRead read = ParseSweepFile(Rows(all, digits));
        if (!read.ok) {
            std::printf("| %d | %s |\n", digits, read.error.c_str());
            continue;
        }
        double perSigma = 0.0, perMagnitude = 0.0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const double change = std::abs(read.points[i].z - all[i].z);
            perSigma = std::max(perSigma, change / all[i].uncertainty);
            perMagnitude = std::max(perMagnitude, change / all[i].Magnitude());
        }
        std::printf("| %d%s | %.3g | %.2g |\n", digits, digits == kCsvCurveDigits ? " (csv)" : "",
                    perSigma, perMagnitude);
    }
    return 0;
}
