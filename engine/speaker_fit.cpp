/*
 * Fits a loudspeaker impedance model to a swept curve, and supplies the model's impedance,
 * parameter building and coil-model names. FitSpeaker checks a held Re and the points, takes start
 * values from EstimateSpeaker, refines the plain coil with Levenberg-Marquardt, then refines each
 * other coil model from several starts. Layout maps a model's values to and from the vector the
 * solver varies, and Residuals turns each candidate into weighted complex errors. The kept model
 * has the least Bayesian criterion; its scaled covariance is carried through numerical derivatives
 * to every parameter's sigma.
 */
#include "engine/speaker_fit.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>

#include "engine/levenberg_marquardt.h"
#include "engine/speaker_start.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Returns false on a non-positive or NaN frequency, a non-finite impedance, or a frequency not
// strictly above the one before, so duplicates fail; an empty list returns true.
bool Ascending(const std::vector<SweepPoint>& points) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        const SweepPoint& p = points[k];
        if (!(p.frequency > 0.0) || !std::isfinite(p.z.real()) || !std::isfinite(p.z.imag()) ||
            (k > 0 && !(p.frequency > points[k - 1].frequency))) {
            return false;
        }
    }
    return true;
}

// Which values a fit varies, and how they map to the parameters: logarithms of the positive
// values, the exponents as they are.
struct Layout {
    bool fitRe = true;
    double heldRe = 0.0;
    CoilModel coil = CoilModel::Plain;

    // Holding Re drops one value. Fitted Re with the power law gives 4 + 4 = 8, the most any
    // layout has.
    std::size_t Size() const {
        return (fitRe ? 4u : 3u) + static_cast<std::size_t>(CoilModelValues(coil));
    }

    // Reads q in the order Values writes it. The exponentials keep every positive value positive
    // whatever step the solver takes. Each next() is taken into a local before a call, so the
    // order of reads never depends on the unspecified order of argument evaluation.
    SpeakerParameters Build(const std::vector<double>& q) const {
        std::size_t i = 0;
        auto next = [&] { return q[i++]; };
        const double re = fitRe ? std::exp(next()) : heldRe;
        const double fs = std::exp(next());
        const double qms = std::exp(next());
        const double qes = std::exp(next());
        SpeakerParameters p = MakeSpeakerParameters(re, 0.0, fs, qms, qes);
        switch (coil) {
            case CoilModel::Plain:
                p.le = std::exp(next());
                break;
            case CoilModel::Lr2: {
                const double le = std::exp(next());
                const double l2 = std::exp(next());
                p = WithLr2Coil(p, le, l2, std::exp(next()));
                break;
            }
            case CoilModel::PowerLaw: {
                const double krm = std::exp(next());
                const double erm = next();
                const double kxm = std::exp(next());
                p = WithPowerLawCoil(p, krm, erm, kxm, next());
                break;
            }
            case CoilModel::Fractional: {
                const double k = std::exp(next());
                p = WithFractionalCoil(p, k, next());
                break;
            }
        }
        return p;
    }

    // Takes logarithms, so a zero or negative value gives a non-finite start. The exponents erm,
    // exm and fracN go in as they are, since they may have either sign.
    std::vector<double> Values(const SpeakerParameters& p) const {
        std::vector<double> q;
        if (fitRe) {
            q.push_back(std::log(p.re));
        }
        q.insert(q.end(), {std::log(p.fs), std::log(p.qms), std::log(p.qes)});
        switch (coil) {
            case CoilModel::Plain:
                q.push_back(std::log(p.le));
                break;
            case CoilModel::Lr2:
                q.insert(q.end(), {std::log(p.le), std::log(p.l2), std::log(p.r2)});
                break;
            case CoilModel::PowerLaw:
                q.insert(q.end(), {std::log(p.krm), p.erm, std::log(p.kxm), p.exm});
                break;
            case CoilModel::Fractional:
                q.insert(q.end(), {std::log(p.fracK), p.fracN});
                break;
        }
        return q;
    }
};

// Each value of SpeakerParameters beside its uncertainty.
struct Field {
    double SpeakerParameters::*value;
    double SpeakerUncertainty::*sigma;
};
// This order fixes the indices in kMotionalFields and the layout of motionalCovariance.
constexpr Field kFields[] = {
    {&SpeakerParameters::re, &SpeakerUncertainty::re},
    {&SpeakerParameters::le, &SpeakerUncertainty::le},
    {&SpeakerParameters::fs, &SpeakerUncertainty::fs},
    {&SpeakerParameters::qms, &SpeakerUncertainty::qms},
    {&SpeakerParameters::qes, &SpeakerUncertainty::qes},
    {&SpeakerParameters::qts, &SpeakerUncertainty::qts},
    {&SpeakerParameters::res, &SpeakerUncertainty::res},
    {&SpeakerParameters::cmes, &SpeakerUncertainty::cmes},
    {&SpeakerParameters::lces, &SpeakerUncertainty::lces},
    {&SpeakerParameters::l2, &SpeakerUncertainty::l2},
    {&SpeakerParameters::r2, &SpeakerUncertainty::r2},
    {&SpeakerParameters::krm, &SpeakerUncertainty::krm},
    {&SpeakerParameters::erm, &SpeakerUncertainty::erm},
    {&SpeakerParameters::kxm, &SpeakerUncertainty::kxm},
    {&SpeakerParameters::exm, &SpeakerUncertainty::exm},
    {&SpeakerParameters::fracK, &SpeakerUncertainty::fracK},
    {&SpeakerParameters::fracN, &SpeakerUncertainty::fracN},
};
constexpr std::size_t kFieldCount = std::size(kFields);
// Re, fs, Qms, Qes in kFields.
constexpr std::size_t kMotionalFields[] = {0, 2, 3, 4};

// One model fitted: its values, the refinement's outcome and the scale of its covariance.
struct ModelFit {
    // converged also needs a full n by n inverse normal, which Propagate and the free-Re sigma
    // index into.
    bool converged = false;
    std::vector<double> q;
    LeastSquaresFit ls;
    double residual = 0.0;
};

// The fit's residuals: each point's complex error over its uncertainty, or over |Z| when the
// points carry none.
class Residuals {
  public:
    // Points are held by reference, so the vector must outlive this object. A single point without
    // a positive finite uncertainty switches every point to relative weighting.
    explicit Residuals(const std::vector<SweepPoint>& points) : points_(points) {
        weighted_ = std::all_of(points.begin(), points.end(), [](const SweepPoint& p) {
            return p.uncertainty > 0.0 && std::isfinite(p.uncertainty);
        });
    }
    bool Weighted() const { return weighted_; }
    int Count() const { return static_cast<int>(2 * points_.size()); }

    // r needs Count() entries, the real then the imaginary part for each point. Dividing by |Z|
    // makes an unweighted error relative, so the high-impedance peak does not outweigh the rest.
    void Fill(const SpeakerParameters& m, std::vector<double>& r) const {
        for (std::size_t k = 0; k < points_.size(); ++k) {
            const SweepPoint& p = points_[k];
            const double scale = weighted_ ? p.uncertainty : p.Magnitude();
            const std::complex<double> d = (SpeakerImpedance(m, p.frequency) - p.z) / scale;
            r[2 * k] = d.real();
            r[2 * k + 1] = d.imag();
        }
    }

    // RMS of |Z_model - Z| / |Z|.
    double Relative(const SpeakerParameters& m) const {
        double sum = 0.0;
        for (const SweepPoint& p : points_) {
            sum += std::norm((SpeakerImpedance(m, p.frequency) - p.z) / p.Magnitude());
        }
        return std::sqrt(sum / static_cast<double>(points_.size()));
    }

  private:
    const std::vector<SweepPoint>& points_;
    bool weighted_ = false;
};

ModelFit Refine(const Layout& layout, const Residuals& residuals, std::vector<double> q) {
    ModelFit fit;
    // The lambda captures layout and residuals by reference, and each evaluation rebuilds the
    // parameters from the trial vector.
    const ResidualFunction function = [&](const std::vector<double>& v, std::vector<double>& r) {
        residuals.Fill(layout.Build(v), r);
    };
    fit.ls = LevenbergMarquardt(q, residuals.Count(), function);
    fit.converged = fit.ls.result == LeastSquaresResult::Converged &&
                    fit.ls.inverseNormal.size() == q.size() * q.size();
    fit.q = std::move(q);
    fit.residual = residuals.Relative(layout.Build(fit.q));
    return fit;
}

// The best of the model's fits from each start.
ModelFit FitModel(const Layout& layout, const Residuals& residuals,
                  const std::vector<SpeakerParameters>& starts) {
    ModelFit best;
    for (const SpeakerParameters& start : starts) {
        ModelFit fit = Refine(layout, residuals, layout.Values(start));
        // Only converged fits count, and the lowest cost wins. If no start converges, the default
        // ModelFit, marked unconverged, is returned.
        if (fit.converged && (!best.converged || fit.ls.cost < best.ls.cost)) {
            best = std::move(fit);
        }
    }
    return best;
}

// The variance of the residuals' unit: 1 for points with honest uncertainties (more when the
// model leaves more than their scatter), the residuals' own scatter otherwise.
double UnitVariance(const ModelFit& fit, bool weighted, std::size_t count) {
    const std::size_t n = fit.q.size();
    // Reduced chi-square, the cost over count minus values: 200 residuals, 5 values and a cost of
    // 390 give 2.0. Weighted points never go below 1, and with no degrees of freedom the result is
    // 0.
    const double scatter = count > n ? fit.ls.cost / static_cast<double>(count - n) : 0.0;
    return weighted ? std::max(1.0, scatter) : scatter;
}

// Each value's uncertainty, and the covariance of Re, fs, Qms, Qes, by the fit's covariance
// through the derivatives of the parameters by the fitted values.
void Propagate(const Layout& layout, const std::vector<double>& q,
               const std::vector<double>& covariance, SpeakerFit& out) {
    const std::size_t n = q.size();
    std::vector<std::array<double, kFieldCount>> slope(n);
    std::vector<double> v = q;
    for (std::size_t j = 0; j < n; ++j) {
        // Central differences in each fitted value, with a step relative to its size: a log fs of
        // about 3.9 gives h of about 3.9e-6. Values the model lacks, and a held Re, do not move,
        // so their slopes and sigmas are 0.
        const double h = 1e-6 * std::max(1.0, std::abs(q[j]));
        v[j] = q[j] + h;
        const SpeakerParameters up = layout.Build(v);
        v[j] = q[j] - h;
        const SpeakerParameters down = layout.Build(v);
        v[j] = q[j];
        for (std::size_t f = 0; f < kFieldCount; ++f) {
            slope[j][f] = (up.*kFields[f].value - down.*kFields[f].value) / (2.0 * h);
        }
    }
    // The covariance of two fields is J^T C J over the fitted values; taking the max with 0 before
    // the root absorbs negative round-off.
    auto covarianceOf = [&](std::size_t f, std::size_t g) {
        double sum = 0.0;
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) {
                sum += slope[a][f] * covariance[a * n + b] * slope[b][g];
            }
        }
        return sum;
    };
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        out.uncertainty.*kFields[f].sigma = std::sqrt(std::max(covarianceOf(f, f), 0.0));
    }
    for (std::size_t a = 0; a < 4; ++a) {
        for (std::size_t b = 0; b < 4; ++b) {
            out.motionalCovariance[a * 4 + b] =
                covarianceOf(kMotionalFields[a], kMotionalFields[b]);
        }
    }
}

}  // namespace

// The final return covers a value outside the enumerators.
const char* CoilModelKey(CoilModel model) {
    switch (model) {
        case CoilModel::Plain:
            return "plain";
        case CoilModel::Lr2:
            return "lr2";
        case CoilModel::PowerLaw:
            return "wright";
        case CoilModel::Fractional:
            return "leach";
    }
    return "plain";
}

// Matches exactly and case-sensitively; model is left as it was when no key matches.
bool ParseCoilModel(std::string_view key, CoilModel& model) {
    for (const CoilModel m : kCoilModels) {
        if (key == CoilModelKey(m)) {
            model = m;
            return true;
        }
    }
    return false;
}

// These counts must match how many values Layout::Build reads for each model.
int CoilModelValues(CoilModel model) {
    switch (model) {
        case CoilModel::Plain:
            return 1;
        case CoilModel::Lr2:
            return 3;
        case CoilModel::PowerLaw:
            return 4;
        case CoilModel::Fractional:
            return 2;
    }
    return 1;
}

std::complex<double> CoilImpedance(const SpeakerParameters& p, double frequency) {
    const double omega = kTwoPi * frequency;
    const std::complex<double> jw(0.0, omega);
    switch (p.coil) {
        case CoilModel::Plain:
            return jw * p.le;
        case CoilModel::Lr2:
            // L2 and R2 in parallel, in series with Le.
            return jw * p.le + jw * p.l2 * p.r2 / (p.r2 + jw * p.l2);
        case CoilModel::PowerLaw:
            return {p.krm * std::pow(omega, p.erm), p.kxm * std::pow(omega, p.exm)};
        case CoilModel::Fractional:
            // K omega^n at phase n pi / 2, which equals K (j omega)^n; n = 1 is an inductor of K
            // henry.
            return p.fracK * std::pow(omega, p.fracN) *
                   std::polar(1.0, p.fracN * std::numbers::pi / 2.0);
    }
    return 0.0;
}

std::complex<double> SpeakerImpedance(const SpeakerParameters& p, double frequency) {
    // At fs, detune is 0 and the motional part equals Res, so the peak is near Re + Res. Re 6, Qms
    // 5 and Qes 0.5 give Res 60, about 66 ohm before the coil's term.
    const double detune = frequency / p.fs - p.fs / frequency;
    const std::complex<double> motional = p.res / std::complex<double>(1.0, p.qms * detune);
    return p.re + CoilImpedance(p, frequency) + motional;
}

SpeakerParameters MakeSpeakerParameters(double re, double le, double fs, double qms, double qes) {
    SpeakerParameters p;
    p.re = re;
    p.le = le;
    p.fs = fs;
    p.qms = qms;
    p.qes = qes;
    // Qts is Qms and Qes combined in parallel: 5 and 0.5 give 2.5 / 5.5, about 0.455. Lces
    // resonates with Cmes at fs.
    p.qts = qms * qes / (qms + qes);
    p.res = re * qms / qes;
    p.cmes = qes / (kTwoPi * fs * re);
    p.lces = 1.0 / ((kTwoPi * fs) * (kTwoPi * fs) * p.cmes);
    return p;
}

SpeakerParameters WithLr2Coil(SpeakerParameters p, double le, double l2, double r2) {
    p.coil = CoilModel::Lr2;
    p.le = le;
    p.l2 = l2;
    p.r2 = r2;
    return p;
}

SpeakerParameters WithPowerLawCoil(SpeakerParameters p, double krm, double erm, double kxm,
                                   double exm) {
    p.coil = CoilModel::PowerLaw;
    // Le is zeroed because this coil's impedance does not use it, so Le reports 0 and its sigma is
    // 0.
    p.le = 0.0;
    p.krm = krm;
    p.erm = erm;
    p.kxm = kxm;
    p.exm = exm;
    return p;
}

SpeakerParameters WithFractionalCoil(SpeakerParameters p, double k, double n) {
    p.coil = CoilModel::Fractional;
    p.le = 0.0;
    p.fracK = k;
    p.fracN = n;
    return p;
}

namespace {

// Whether the coil's loss is within two sigma of none: R2 across L2 where L2 itself is not
// told from zero, a power law's resistive term, a fractional order not told from 1.
bool LossNotSignificant(const SpeakerParameters& p, const SpeakerUncertainty& u) {
    switch (p.coil) {
        case CoilModel::Plain:
            return false;
        case CoilModel::Lr2:
            return p.l2 < 2.0 * u.l2;
        case CoilModel::PowerLaw:
            return p.krm < 2.0 * u.krm;
        case CoilModel::Fractional:
            return std::abs(p.fracN - 1.0) < 2.0 * u.fracN;
    }
    return false;
}

}  // namespace

SpeakerFit FitSpeaker(const std::vector<SweepPoint>& points, const SpeakerFitOptions& options) {
    SpeakerFit fit;
    // Only an exact 0 fits Re; a NaN holds Re and is then rejected as BadRe.
    const bool fitRe = !(options.fixedRe != 0.0);
    if (!fitRe) {
        // With no points the floor stays infinite and the bound is skipped. A floor of 6.0 accepts
        // a held Re up to 6.6.
        double floor = INFINITY;
        for (const SweepPoint& p : points) {
            floor = std::min(floor, p.z.real());
        }
        if (!(options.fixedRe > 0.0) || !std::isfinite(options.fixedRe) ||
            (!points.empty() && options.fixedRe > 1.1 * floor)) {
            fit.result = SpeakerFitResult::BadRe;
            return fit;
        }
    }
    const std::size_t most = 4 + 4;  // Re, fs, Qms, Qes and the largest coil model
    // At least 10 points give 20 residuals against at most 8 values.
    if (points.size() < most + 2 || !Ascending(points)) {
        fit.result = SpeakerFitResult::TooFewPoints;
        return fit;
    }
    SpeakerStart start = EstimateSpeaker(points);
    // Set before the check, so a failed estimate still reports its start values.
    fit.parameters = start.parameters;
    if (start.result != SpeakerFitResult::Ok) {
        fit.result = start.result;
        return fit;
    }
    if (!fitRe) {
        // The held Re replaces the estimate's, and Res, Cmes and Lces are derived again from it.
        start.parameters =
            MakeSpeakerParameters(options.fixedRe, start.parameters.le, start.parameters.fs,
                                  start.parameters.qms, start.parameters.qes);
    }
    const Residuals residuals(points);
    const std::size_t count = 2 * points.size();
    Layout plainLayout{fitRe, options.fixedRe, CoilModel::Plain};
    // The plain fit runs once from the single start. It is reused in the loop, as a start for the
    // other models and for the fallback below; if it does not converge, its starting values stand
    // in.
    const ModelFit plain = FitModel(plainLayout, residuals, {start.parameters});
    const SpeakerParameters plainValues =
        plain.converged ? plainLayout.Build(plain.q) : start.parameters;

    // Each model in turn (only the chosen one without autoCoil).
    std::vector<ModelFit> fits;
    for (const CoilModel model : kCoilModels) {
        const Layout layout{fitRe, options.fixedRe, model};
        if (!options.autoCoil && model != options.coil) {
            // One slot per model keeps fits in kCoilModels order, so an enumerator's value indexes
            // it; untried slots stay unconverged.
            fits.emplace_back();
            continue;
        }
        if (model == CoilModel::Plain) {
            fits.push_back(plain);
            continue;
        }
        // Starts from the plain fit and from the curve's shape alone: a plain coil on a lossy
        // one's curve can pull the motional values far off.
        std::vector<SpeakerParameters> starts = CoilStarts(points, plainValues, model);
        const std::vector<SpeakerParameters> more = CoilStarts(points, start.parameters, model);
        starts.insert(starts.end(), more.begin(), more.end());
        fits.push_back(FitModel(layout, residuals, starts));
    }
    // The Bayesian information criterion, chi-square / s^2 + k ln m, with s^2 the least
    // unit variance of the models (at least 1 for weighted points): consistent, so it keeps
    // the model that made the curve as the points grow, where AIC keeps adding values.
    double unit = INFINITY;
    for (const ModelFit& f : fits) {
        if (f.converged) {
            unit = std::min(unit, UnitVariance(f, residuals.Weighted(), count));
        }
    }
    // The 1e-12 floor keeps a near-perfect unweighted fit from dividing by zero. With nothing
    // converged, unit stays infinite, but no model is kept.
    unit = std::max(unit, residuals.Weighted() ? 1.0 : 1e-12);
    // kept indexes trials, which hold only the tried models; fits.size() marks that none is kept
    // and is never a valid trials index.
    std::size_t kept = fits.size();
    for (std::size_t i = 0; i < fits.size(); ++i) {
        const ModelFit& f = fits[i];
        const bool tried = options.autoCoil || kCoilModels[i] == options.coil;
        if (!tried) {
            continue;
        }
        CoilTrial trial;
        trial.model = kCoilModels[i];
        trial.result = f.converged ? SpeakerFitResult::Ok : SpeakerFitResult::NotConverged;
        trial.residual = f.converged ? f.residual : 0.0;
        // For 200 residuals, unit 1 and a plain fit of cost 210 with 5 values, the criterion is
        // 210 + 5 ln 200, about 236.5. A 7-value model must lower the cost by more than 2 ln 200,
        // about 10.6, to win.
        trial.criterion = f.converged ? f.ls.cost / unit + static_cast<double>(f.q.size()) *
                                                               std::log(static_cast<double>(count))
                                      : INFINITY;
        fit.trials.push_back(trial);
        // The strict comparison keeps the earlier model in kCoilModels order on a tie.
        if (f.converged && (kept == fits.size() || trial.criterion < fit.trials[kept].criterion)) {
            kept = fit.trials.size() - 1;
        }
    }
    if (kept == fits.size()) {
        fit.result = SpeakerFitResult::NotConverged;
        return fit;
    }
    CoilModel model = fit.trials[kept].model;
    // Fills every reported value from one model's fit, so it can run again for the fallback. The
    // covariance is scaled by that model's own unit variance, not by the shared one used for
    // choosing.
    const auto take = [&](CoilModel m) {
        const ModelFit& chosen = fits[static_cast<std::size_t>(m)];
        const Layout layout{fitRe, options.fixedRe, m};
        fit.parameters = layout.Build(chosen.q);
        fit.iterations = chosen.ls.iterations;
        fit.residual = chosen.residual;
        fit.degreesOfFreedom = static_cast<int>(count - chosen.q.size());
        fit.chiSquare = residuals.Weighted() ? chosen.ls.cost : 0.0;
        std::vector<double> covariance = chosen.ls.inverseNormal;
        const double scale = UnitVariance(chosen, residuals.Weighted(), count);
        for (double& c : covariance) {
            c *= scale;
        }
        fit.uncertainty = {};
        Propagate(layout, chosen.q, covariance, fit);
    };
    take(model);
    // A lossy model whose loss is not told from none within two sigma is the plain coil.
    if (options.autoCoil && model != CoilModel::Plain && fits.front().converged &&
        LossNotSignificant(fit.parameters, fit.uncertainty)) {
        model = CoilModel::Plain;
        take(model);
    }
    if (!fitRe) {
        // What the same model makes of Re when it is free, for comparison with the DC value.
        Layout free{true, 0.0, model};
        // Starts from the kept values with Re free. Re is then q[0], so inverseNormal[0] is the
        // variance of log Re, and Re times its root is Re's sigma to first order: Re 6.0 with 0.01
        // gives 0.06 ohm.
        const ModelFit f = Refine(free, residuals, free.Values(fit.parameters));
        if (f.converged) {
            fit.freeRe = std::exp(f.q[0]);
            fit.freeReSigma = fit.freeRe * std::sqrt(std::max(f.ls.inverseNormal[0], 0.0) *
                                                     UnitVariance(f, residuals.Weighted(), count));
        }
    }
    fit.result = SpeakerFitResult::Ok;
    return fit;
}

const char* SpeakerFitResultText(SpeakerFitResult result) {
    switch (result) {
        case SpeakerFitResult::Ok:
            return "fitted";
        case SpeakerFitResult::TooFewPoints:
            return "too few points for a loudspeaker fit";
        case SpeakerFitResult::NoResonance:
            return "no resonance within the sweep's range";
        case SpeakerFitResult::NotConverged:
            return "the loudspeaker fit did not converge";
        case SpeakerFitResult::BadRe:
            return "the DC resistance must be positive and not above the curve's real part";
    }
    // Covers a value outside the enumerators.
    return "unknown loudspeaker fit problem";
}

// Upper bounds are exclusive: 0.001 and 0.003 are good, and 0.02 is poor. A NaN residual fails
// every test and is poor.
const char* FitGrade(double residual) {
    if (residual < 0.001) {
        return "excellent";
    }
    if (residual < 0.005) {
        return "good";
    }
    if (residual < 0.02) {
        return "fair";
    }
    return "poor";
}
