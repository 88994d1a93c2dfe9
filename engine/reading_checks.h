#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Checks that tell a reading no passive part can give, the mark of a wiring or recording fault
// (channels swapped, an inverted input, standards swapped, a channel that slipped), from one
// that is merely inexact. Plain functions of plain data; any thread.

// What is impossible about a reading.
enum class ReadingFault : std::int32_t {
    None = 0,
    NegativeResistance = 1,  // the resistance lies below zero beyond its uncertainty
    ReadsAsOpen = 2,         // the device cannot be told from open leads
};

// A resistance counts as below zero when it lies more than this many standard deviations...
inline constexpr double READING_FAULT_SIGMAS = 3.0;
// ...plus this fraction of |Z| (a phase error of about 0.1 degree) below zero.
inline constexpr double READING_FAULT_PHASE_MARGIN = 2e-3;
// A device whose |Z| exceeds R serial this many times is beyond what the inputs can resolve.
inline constexpr double READING_FAULT_MAX_RATIO = 1e4;

// The fault of the corrected impedance `z` (ohm) with scatter `sigma` (ohm, one standard
// deviation), measured with R serial `seriesResistance` (ohm). ReadsAsOpen when `z` is not
// finite, when |Z| exceeds R serial yet lies within its uncertainty of 0 (its admittance then
// cannot be told from 0) or when |Z| exceeds R serial READING_FAULT_MAX_RATIO times.
ReadingFault CheckReading(std::complex<double> z, double sigma, double seriesResistance);

// Whether the open standard reads as shorted leads: its ratio sense / drive, as measured, at
// least half the short standard's in magnitude, where open leads leave the sense input all but
// silent. True also when the two standards are swapped.
bool OpenReadsAsShort(std::complex<double> openRatio, std::complex<double> shortRatio);

// The samples by which one input slipped against the other between two blocks of one
// steady device, from the ratios sense / drive measured before (`before`) and after (`after`)
// at the `tones` frequencies `frequencies` (Hz), recorded at `sampleRate` (Hz): a whole number
// of samples (not 0, at most 64 either way) when the change is a pure time shift of that many
// samples, the same at every tone with each magnitude kept; 0 otherwise, and for a change the
// leads or the device make.
int SlippedSamples(const std::complex<double>* before, const std::complex<double>* after,
                   const double* frequencies, int tones, double sampleRate);

// The faults of a row of readings, in order (a sweep's points, a stage's blocks).
struct FaultSummary {
    std::size_t negative = 0;  // points whose resistance is below zero beyond uncertainty
    std::size_t open = 0;      // points that read as open leads
    std::size_t first = 0;     // the first faulty point; the row's length when none
    // Every point from the first faulty one to the end is faulty, and at least one point
    // before it is not: what a recording does after one of its channels slipped by a sample
    // or more.
    bool slipShaped = false;
};

// Sums up the faults of the readings `faults`, in order. Any thread.
FaultSummary SummarizeFaults(const std::vector<ReadingFault>& faults);

// Whether the known resistor of a load step looks like the value entered for it, judged on
// what the open and short corrections with the entered R serial read of it. The inputs across
// R serial may make a true resistor read off by up to R serial / Z_in, in magnitude and phase
// (Z_in of kAssumedInputOhm or more, as the uncertainty budget assumes); beyond that, a load
// more than kLoadPhaseLimitDegrees from real or kLoadMagnitudeLimit from its value is something
// else in the leads (a part left there, a resistor of another value). Plain standard C++.

inline constexpr double kLoadPhaseLimitDegrees = 5.0;
inline constexpr double kLoadMagnitudeLimit = 0.2;

enum class LoadStandardVerdict {
    Plausible = 0,
    NotResistive,  // its phase lies beyond the limit
    OffValue,      // its magnitude lies beyond the limit from the entered value
};

// What the check saw at the tone that decided it.
struct LoadStandardSeen {
    LoadStandardVerdict verdict = LoadStandardVerdict::Plausible;
    double frequency = 0.0;    // Hz
    std::complex<double> z{};  // ohm, as read without the load correction
    double enteredOhms = 0.0;  // the value the user gave the resistor
};

// Judges the load read as `z` at `frequency` Hz against `enteredOhms`, with R serial
// `seriesResistance` (ohm). Any thread; allocates nothing.
LoadStandardSeen CheckLoadStandard(std::complex<double> z, double frequency, double enteredOhms,
                                   double seriesResistance);

// One line saying what was seen: "the known resistor of 100 Ω reads as 66.3 Ω at 72.3° at
// 100 Hz; is something else in the leads?" (UTF-8); empty when plausible. Any thread but the
// audio threads (allocates).
std::string DescribeLoadStandard(const LoadStandardSeen& seen);
