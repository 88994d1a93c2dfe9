#pragma once

#include <string>
#include <vector>

#include "engine/speaker_fit.h"

// How honest the loudspeaker fit's standard deviations are: many curves of one driver, each
// with Gaussian scatter of the points' own sigma, and the stated masses, diameter and box
// volume off by their own tolerance; for every value the RMS of (error / sigma) over the runs,
// which is 1 for an honest sigma.
namespace qx_test {

struct HonestyRow {
    std::string name;  // "Re", "fs", ..., "Vas (box)"
    double rmsRatio = 0.0;
};

struct HonestyDriver {
    std::string name;
    SpeakerParameters driver;  // with its coil
    double mms = 0.0;          // kg
    double diameter = 0.0;     // m
};

// `p` with its resonance scaled by `fsScale` and both Q by `qScale` (a driver in a box, or with
// a mass on its cone), its electrical equivalents recomputed.
SpeakerParameters Retuned(const SpeakerParameters& p, double fsScale, double qScale);

// `p` with `mass` (kg) on a cone whose moving mass is `mms` (kg): fs falls and both Q rise by
// sqrt((Mms + mass) / Mms); Re and the coil stay.
SpeakerParameters WithAddedMass(const SpeakerParameters& p, double mms, double mass);

// A driver's true mechanical values (SI units) and the drivers its three Vas methods sweep:
// masses of 0.6 and 1.3 Mms on its cone, and a sealed box of half its Vas.
struct DriverTruth {
    double cms = 0.0, vas = 0.0, bl = 0.0;
    double mass1 = 0.0, mass2 = 0.0, volume = 0.0;
    SpeakerParameters loaded1, loaded2, boxed;
};

// The truth of driver `p` with moving mass `mms` (kg) and cone diameter `diameter` (m).
DriverTruth TruthOf(const SpeakerParameters& p, double mms, double diameter);

// The drivers the table and the test use: one per coil model.
std::vector<HonestyDriver> HonestyDrivers();

// Runs `runs` noisy sweeps of `d` (with seeds from `seed`) and returns one row per value; an
// empty list when a fit failed.
std::vector<HonestyRow> MeasureHonesty(const HonestyDriver& d, int runs, unsigned seed);

}  // namespace qx_test
