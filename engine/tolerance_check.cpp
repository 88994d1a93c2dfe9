/*
 * Judges a reading against a nominal. Bad input leaves Verdict::None with a deviation of 0, and a
 * kind mismatch fails with a NaN deviation. Otherwise the signed percentage decides: 104 against
 * 100 is 4 %, a pass at 5 %.
 */
#include "engine/tolerance_check.h"

#include <cmath>
#include <limits>

ToleranceResult CheckTolerance(double value, Quantity kind, double nominal, Quantity nominalKind,
                               double tolerancePercent) {
    ToleranceResult result;
    if (!(nominal > 0.0) || !std::isfinite(nominal) || !(tolerancePercent > 0.0) ||
        !std::isfinite(value)) {
        return result;
    }
    if (kind != nominalKind) {
        result.verdict = Verdict::Fail;
        result.deviationPercent = std::numeric_limits<double>::quiet_NaN();
        return result;
    }
    result.deviationPercent = (value - nominal) / nominal * 100.0;
    result.verdict =
        std::fabs(result.deviationPercent) <= tolerancePercent ? Verdict::Pass : Verdict::Fail;
    return result;
}
