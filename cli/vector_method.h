#pragma once

#include <complex>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/measurement_options.h"
#include "engine/uncertainty_budget.h"
#include "engine/vector_reading.h"
#include "run/block_record.h"
#include "run/run_setup.h"

// The vector method's part of a qx-cli run: the load option, the checks of its setup before
// anything runs, the stages' blocks checked as they end, and the reading made of the device
// stage's records.

// Sample rates the vector method reads, Hz.
inline constexpr int VECTOR_MIN_SAMPLE_RATE = 8000;
inline constexpr int VECTOR_MAX_SAMPLE_RATE = 192000;

// Declares --load-ohm with `description`. Main thread.
void AddLoadOhmOption(CommandLine& line, const std::string& description);
// The known resistor of the load step in ohms, 0 when --load-ohm is not given; throws
// UsageError for a value that is not a finite number above 0. Main thread, after Parse.
double ResolveLoadOhm(const CommandLine& line);

// R serial and the tolerances `run` states, for the uncertainty of a vector reading. Any thread.
BudgetSetup BudgetOf(const RunOptions& run, double seriesResistance);

// The block layout of a vector run at `sampleRate`: blocks as long in time as the meter's at
// its own rate, so the tones are resolved alike at every rate. Any thread.
StreamFormat VectorFormat(int sampleRate);

// Throws UsageError naming the problem when the vector analysis would refuse the tones or the
// rate of `format`: a tone below 10 Hz or above 0.45 x the sample rate, tones closer than a
// block resolves, a rate outside 8 to 192 kHz. Main thread, before the run starts.
void CheckVectorSetup(const MeasurementParameters& parameters, const StreamFormat& format);

// The stages of a vector run, in order; the load stage only with a load step.
enum class VectorStage { Open, Short, Load, Device };

// The reading at one tone.
struct VectorToneResult {
    double frequency = 0.0;       // Hz
    std::complex<double> z{};     // ohm
    double uncertainty = 0.0;     // ohm, one standard deviation of z: the statistical part
    double driveAmplitude = 0.0;  // the tone's on the drive input, full scale = 1
    double inputNoise = 0.0;      // the quieter input's noise near the tone, full scale = 1
    UncertaintyBudget budget;     // every term, and the expanded uncertainty (k = 2)
};

// What a vector run ends with.
struct VectorResult {
    VectorToneResult tones[VECTOR_TONES];
    int blocks = 0;        // every block analysed
    int deviceBlocks = 0;  // blocks of the device stage
    // The last run of steady blocks in the device stage, which the reading averages: its
    // length (0 when no block was steady: the reading is then the last block's) and its first
    // block, counted from 1 within the stage.
    int averagedBlocks = 0;
    int firstAveraged = 0;
    bool lastSettling = false;  // the device stage's last block was settling
    CalibrationState open = CalibrationState::NotLearnt;
    CalibrationState shortCircuit = CalibrationState::NotLearnt;
    CalibrationState load = CalibrationState::NotLearnt;
    double loadOhm = 0.0;   // the load step's resistor, 0 without one
    bool loadUsed = false;  // the load step's correction is in force
    BudgetSetup budget;     // R serial and the tolerances the uncertainty was stated with
};

// Follows a vector run's records stage by stage. The thread that runs the command.
class VectorRunLog {
  public:
    // A run with the drive on the right input when `reverseInput` is set, and a load step of
    // `loadOhm` (0: none); its uncertainty stated with `budget`. The thread that runs the
    // command.
    VectorRunLog(int reverseInput, double loadOhm, const BudgetSetup& budget);

    // A stage begins; `source` names what it records in errors (a file, a modelled capture,
    // the sound card). The thread that runs the command.
    void BeginStage(VectorStage stage, std::string source);
    // Takes the stage's next record. The thread that runs the command.
    void Add(const BlockRecord& record);
    // Checks the stage's last block: throws InputError when a channel is silent that must carry
    // the tones, when an input clipped (naming the source and the channel), or, after the load
    // stage, when the load reads as open or shorted leads, and, after the short stage, when the
    // open stage read as shorted leads. The thread that runs the command.
    void EndStage();

    // The reading: the mean of the last run of steady blocks (neither settling nor clipped) of
    // the device stage, each weighted by its uncertainty. The thread that runs the command, after
    // the device stage.
    VectorResult Result() const;

    // Throws InputError naming the fault when `result` (this log's Result) is a reading no part
    // gives with R serial `seriesResistance`: one input that slipped against the other within
    // the device stage (recorded at `sampleRate`), a resistance below zero beyond its
    // uncertainty, or a device that reads as open leads. The thread that runs the command, after
    // the reading is printed.
    void CheckResult(const VectorResult& result, double seriesResistance, double sampleRate) const;

  private:
    std::string InputName(int channel) const;

    int reverseInput_;
    double loadOhm_;
    BudgetSetup budget_;
    VectorStage stage_ = VectorStage::Open;
    std::string source_;
    bool haveLast_ = false;
    VectorReading last_;
    int blocks_ = 0;
    std::vector<VectorReading> device_;
    bool haveOpen_ = false;
    std::string openSource_;
    std::complex<double> openRatios_[VECTOR_TONES];
};

// The words for a stage ("Calibrating open", "Load", "Device"). Any thread.
const char* VectorStageCaption(VectorStage stage);
// The stage's key in CSV and JSON ("open", "short", "load", "device"). Any thread.
const char* VectorStageKey(VectorStage stage);
// "settled", "settling" or "not learnt". Any thread.
const char* CalibrationStateWords(CalibrationState state);
