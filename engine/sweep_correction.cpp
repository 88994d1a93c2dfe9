/*
 * Corrects each step of a device sweep with the open, short and load sweeps of the same plan, and
 * builds one SweepPoint per step. CorrectSweep first checks R serial, then the load value, then
 * that every given standard has the device's frequencies, before any step is touched. Each step
 * then gets its own ImpedanceCorrection fed with that step's standard ratios. The first step where
 * the load reads as open or shorted leads ends the run with no points. DescribeSweepCorrection
 * turns the outcome into one line.
 */
#include "engine/sweep_correction.h"

#include <cmath>
#include <cstdio>

namespace {

// Two sweeps of one plan play the same frequencies to the last bit; anything else is a
// different plan.
bool SamePlan(const std::vector<StepRatio>& a, const std::vector<StepRatio>* b) {
    // A missing standard constrains no frequency, so it always matches.
    if (b == nullptr) {
        return true;
    }
    if (a.size() != b->size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Exact equality with no tolerance: the standards must have been swept with the device's
        // plan, bit for bit.
        if (a[k].frequency != (*b)[k].frequency) {
            return false;
        }
    }
    return true;
}

}  // namespace

SweepCorrection CorrectSweep(const std::vector<StepRatio>& device,
                             const SweepStandards& standards) {
    SweepCorrection out;
    // Written as !(x > 0) so that NaN is refused along with zero and negatives; infinity is caught
    // by the second test.
    if (!(standards.seriesResistance > 0.0) || !std::isfinite(standards.seriesResistance)) {
        out.result = SweepCorrectionResult::BadSeriesResistance;
        return out;
    }
    // The load value matters only when a load sweep is given; without one, loadOhms may stay 0.
    if (standards.load != nullptr &&
        (!(standards.loadOhms > 0.0) || !std::isfinite(standards.loadOhms))) {
        out.result = SweepCorrectionResult::BadLoad;
        return out;
    }
    if (!SamePlan(device, standards.open) || !SamePlan(device, standards.shortCircuit) ||
        !SamePlan(device, standards.load)) {
        out.result = SweepCorrectionResult::DifferentPlans;
        return out;
    }
    out.points.reserve(device.size());
    for (std::size_t k = 0; k < device.size(); ++k) {
        // A fresh correction for each step, so one frequency's standards never carry into the
        // next.
        ImpedanceCorrection correction(standards.seriesResistance);
        if (standards.open != nullptr) {
            correction.SetOpen((*standards.open)[k].ratio);
        }
        if (standards.shortCircuit != nullptr) {
            correction.SetShort((*standards.shortCircuit)[k].ratio);
        }
        if (standards.load != nullptr) {
            correction.SetLoad((*standards.load)[k].ratio, standards.loadOhms);
            const LoadCheck check = correction.CheckLoad();
            // One bad load step refuses the whole sweep: the points already built are cleared, and
            // `frequency` records where it failed.
            if (check != LoadCheck::Ok) {
                out.result = check == LoadCheck::ReadsAsOpen
                                 ? SweepCorrectionResult::LoadReadsAsOpen
                                 : SweepCorrectionResult::LoadReadsAsShort;
                out.frequency = device[k].frequency;
                out.points.clear();
                return out;
            }
        }
        const CorrectedImpedance z = correction.Correct(device[k].ratio);
        SweepPoint p{device[k].frequency, z.z, z.sigma};
        p.driveAmplitude = std::abs(device[k].drive);
        p.loadUsed = standards.load != nullptr;
        p.expanded = BudgetFor(p.z, p.uncertainty, p.driveAmplitude, p.loadUsed,
                               {standards.seriesResistance, standards.seriesTolerance,
                                standards.loadTolerance})
                         .expanded;
        out.points.push_back(p);
    }
    return out;
}

std::string DescribeSweepCorrection(const SweepCorrection& correction) {
    char at[48];
    std::snprintf(at, sizeof at, " at %.6g Hz", correction.frequency);
    switch (correction.result) {
        case SweepCorrectionResult::Ok:
            return "sweep corrected";
        case SweepCorrectionResult::BadSeriesResistance:
            return "R serial must be positive";
        case SweepCorrectionResult::BadLoad:
            return "the load resistor's value must be positive";
        case SweepCorrectionResult::DifferentPlans:
            return "the calibration sweeps were made with another plan than the device's";
        case SweepCorrectionResult::LoadReadsAsOpen:
            return std::string("the load reads as open leads") + at;
        case SweepCorrectionResult::LoadReadsAsShort:
            return std::string("the load reads as shorted leads") + at;
    }
    return "unknown sweep correction problem";
}
