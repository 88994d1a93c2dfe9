// Prints how closely the modelled card presents the circuit: the largest relative error of the
// inputs' response and of the presented impedance against the analytic values, over the components
// of tests/sim/model_cases.h, per sample rate and band. Run by hand; nothing is asserted.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "sim/virtual_sound_card.h"
#include "tests/sim/model_cases.h"

namespace {

struct Band {
    double from, to;  // hertz; to < 0: a fraction of the rate
};

double Edge(double value, int rate) {
    return value < 0.0 ? -value * rate : value;
}

}  // namespace

int main() {
    const Band bands[] = {{10.0, 200.0}, {200.0, 2e3}, {2e3, 20e3}, {20e3, -0.45}};
    std::printf("| rate | band | response, worst | impedance, worst | components |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int rate : kModelRates) {
        for (const Band& band : bands) {
            const double from = Edge(band.from, rate), to = Edge(band.to, rate);
            if (from >= to) {
                continue;
            }
            double response = 0.0, impedance = 0.0;
            const char* worstResponse = "";
            const char* worstImpedance = "";
            for (const ModelCase& c : ModelCases()) {
                VirtualSoundCard card(c.seriesResistance, rate, c.card);
                card.SetDevice(c.device);
                for (double f = from; f <= to * 1.0001; f *= std::pow(2.0, 1.0 / 24.0)) {
                    const InputResponse model = card.Response(f);
                    const InputResponse truth = card.AnalyticResponse(f);
                    const double r = std::max(std::abs(model.left / truth.left - 1.0),
                                              std::abs(model.right / truth.right - 1.0));
                    if (r > response) {
                        response = r;
                        worstResponse = c.name.c_str();
                    }
                    const std::complex<double> z = c.device.Impedance(2.0 * std::numbers::pi * f);
                    const double e = std::abs(card.PresentedImpedance(f) / z - 1.0);
                    if (e > impedance) {
                        impedance = e;
                        worstImpedance = c.name.c_str();
                    }
                }
            }
            std::printf("| %d Hz | %g-%g Hz | %.1e (%s) | %.1e (%s) | %zu |\n", rate, from, to,
                        response, worstResponse, impedance, worstImpedance, ModelCases().size());
        }
    }
    return 0;
}
