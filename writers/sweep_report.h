#pragma once

#include <string>
#include <vector>

#include "engine/driver_mechanics.h"
#include "engine/speaker_fit.h"
#include "engine/sweep_point.h"

// What a sweep ends with, as the writers take it: the points, and the fitted driver when there
// is one. A view: it points into the caller's results, which must outlive it.
struct SweepReport {
    const std::vector<SweepPoint>* points = nullptr;
    const SpeakerFit* speaker = nullptr;                 // the free-air fit; null: none
    const std::vector<MechanicsFit>* methods = nullptr;  // every Vas method, the first kept
    VasMethod vasMethod = VasMethod::AddedMass;

    // True when the driver's mechanical values were found. Any thread.
    bool HasMechanics() const {
        return speaker != nullptr && methods != nullptr && !methods->empty();
    }
};

// A report of the points alone. Any thread.
inline SweepReport CurveReport(const std::vector<SweepPoint>& points) {
    SweepReport report;
    report.points = &points;
    return report;
}

// One of the driver's values in output units, with its names and unit.
struct Parameter {
    const char* key;    // json key
    const char* label;  // text and csv
    double value;
    double sigma;      // one standard deviation; 0 when none is known
    const char* unit;  // ASCII; the text sheet spells it as the windows do (SheetUnit)
};

// The mechanical values of one method (Mms, Cms, BL, and Sd and Vas with a diameter), in
// output units. Any thread.
std::vector<Parameter> MechanicsOf(const MechanicsFit& fit);

// The driver's values in the order the sheets list them (Re, fs, the Qs, the coil model's, then
// the kept method's mechanics); empty without a fitted driver. Any thread.
std::vector<Parameter> ParametersOf(const SweepReport& report);

// A number as printf's "%.6g" writes it: the parameter values and JSON's points. Any thread.
std::string SixDigits(double value);
