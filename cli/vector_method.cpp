#include "cli/vector_method.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "cli/cli_error.h"
#include "engine/level_check.h"
#include "engine/reading_checks.h"
#include "engine/vector_analysis.h"

namespace {

// Lowest tone and highest fraction of the sample rate the vector analysis measures.
constexpr double kLowestTone = 10.0;
constexpr double kHighestToneFraction = 0.45;
// The drive input carries the line output: below this peak (-60 dBFS) it carries no tone.
constexpr double kSilentDrive = 1e-3;
// The sense input carries a share of it: below this peak (-80 dBFS, three steps of 16 bits)
// it carries no tone either.
constexpr double kSilentSense = 1e-4;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

const char* ToneName(int tone) {
    return tone == 0 ? "the first tone" : "the second tone";
}

// A usable reading for the device stage's average.
bool Steady(const VectorReading& r) {
    return r.valid && !r.settling && !InputsClipped(r);
}

// A block whose ratios were measured, settling or not.
bool Readable(const VectorReading& r) {
    return r.valid && !InputsClipped(r);
}

// The blocks [first, end) of a stage.
struct SteadyRun {
    std::size_t first = 0;
    std::size_t end = 0;
};

// The last run of steady blocks: a block at the end that settles (the leads touched) leaves
// the run before it standing. Empty (first == end) when no block is steady.
SteadyRun LastSteadyRun(const std::vector<VectorReading>& blocks) {
    std::size_t end = blocks.size();
    while (end > 0 && !Steady(blocks[end - 1])) {
        --end;
    }
    std::size_t first = end;
    while (first > 0 && Steady(blocks[first - 1])) {
        --first;
    }
    return {first, end};
}

// Tone `k` as the last block read it, without its budget.
VectorToneResult LastTone(const VectorReading& last, int k) {
    VectorToneResult tone;
    tone.frequency = last.tones[k].frequency;
    tone.z = last.tones[k].z;
    tone.uncertainty = last.tones[k].uncertainty;
    tone.driveAmplitude = last.tones[k].driveAmplitude;
    tone.inputNoise = last.tones[k].inputNoise;
    return tone;
}

// Tone `k` over the blocks of `run` (not empty): the mean weighted by 1 / sigma^2 and its
// uncertainty, without its budget.
VectorToneResult MeanTone(const std::vector<VectorReading>& blocks, SteadyRun run, int k) {
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    double variances = 0.0;
    double drive = 0.0;
    double noise = std::numeric_limits<double>::infinity();
    for (std::size_t i = run.first; i < run.end; ++i) {
        const ToneImpedance& t = blocks[i].tones[k];
        drive += t.driveAmplitude;
        noise = std::min(noise, t.inputNoise);  // the least dithered block
        const double w = 1.0 / std::max(t.uncertainty * t.uncertainty, 1e-300);
        sum += w * t.z;
        weights += w;
        variances += t.uncertainty * t.uncertainty;
    }
    const std::complex<double> mean = sum / weights;
    const std::size_t count = run.end - run.first;
    const double n = static_cast<double>(count);
    const double blockVariance = variances / n;
    // A block's sigma holds its own noise, which the mean divides by n, and the learnt
    // corrections' share, the same in every block, which it does not. The blocks' spread
    // tells the first; the rest is the second. So the mean's variance lies between
    // blockVariance / n (noise alone) and blockVariance (corrections alone).
    double spread = blockVariance;
    if (count > 1) {
        double squares = 0.0;
        for (std::size_t i = run.first; i < run.end; ++i) {
            squares += std::norm(blocks[i].tones[k].z - mean);
        }
        spread = std::min(squares / (n - 1.0), blockVariance);
    }
    VectorToneResult tone;
    tone.frequency = blocks.back().tones[k].frequency;
    tone.z = mean;
    tone.uncertainty = std::sqrt(blockVariance - spread + spread / n);
    tone.driveAmplitude = drive / n;
    tone.inputNoise = noise;
    return tone;
}

}  // namespace

void AddLoadOhmOption(CommandLine& line, const std::string& description) {
    line.AddValueOption("load-ohm", "OHMS", description);
}

double ResolveLoadOhm(const CommandLine& line) {
    if (!line.IsSet("load-ohm")) {
        return 0.0;
    }
    const std::string text = line.Value("load-ohm");
    double ohms = 0.0;
    if (!ParseOptionValue("load-ohm", text, ohms) || !(ohms > 0.0)) {
        throw UsageError("--load-ohm must be a number of ohms above 0, not '" + text + "'");
    }
    return ohms;
}

BudgetSetup BudgetOf(const RunOptions& run, double seriesResistance) {
    return {seriesResistance, run.seriesTolerance, run.loadTolerance};
}

StreamFormat VectorFormat(int sampleRate) {
    const StreamFormat meter;
    const double seconds = static_cast<double>(meter.BlockFrames()) / meter.sampleRate;
    const long frames = std::lround(seconds * sampleRate);
    StreamFormat format;
    format.sampleRate = sampleRate;
    format.channels = meter.channels;
    // Bytes per block, as the stream reckons them: 16-bit values, two per frame.
    format.bufferBytes = static_cast<int>(frames) * 2 * meter.channels;
    return format;
}

void CheckVectorSetup(const MeasurementParameters& parameters, const StreamFormat& format) {
    const int rate = format.sampleRate;
    if (rate < VECTOR_MIN_SAMPLE_RATE || rate > VECTOR_MAX_SAMPLE_RATE) {
        throw InputError("the sample rate is " + std::to_string(rate) +
                         " Hz; the vector method reads 8000 to 192000 Hz");
    }
    const double tones[VECTOR_TONES] = {parameters.firstFrequency, parameters.secondFrequency};
    const double highest = kHighestToneFraction * rate;
    for (int k = 0; k < VECTOR_TONES; ++k) {
        if (tones[k] > highest) {
            throw UsageError(std::string(ToneName(k)) + ", " + Number(tones[k]) +
                             " Hz, is above 0.45 x the sample rate (" + Number(highest) +
                             " Hz at " + std::to_string(rate) + " Hz)");
        }
        if (tones[k] < kLowestTone) {
            throw UsageError(std::string(ToneName(k)) + ", " + Number(tones[k]) +
                             " Hz, is below the vector method's lowest tone, 10 Hz");
        }
    }
    VectorSetup setup;
    setup.sampleRate = rate;
    setup.frequencies[0] = tones[0];
    setup.frequencies[1] = tones[1];
    setup.blockFrames = format.BlockFrames();
    setup.seriesResistance = parameters.seriesResistance;
    VectorAnalysis probe;
    const double seconds = static_cast<double>(format.BlockFrames()) / rate;
    char text[192];
    switch (probe.Configure(setup)) {
        case VectorSetupResult::Ok:
            return;
        case VectorSetupResult::TonesTooClose:
            std::snprintf(text, sizeof text,
                          "the tones %g Hz and %g Hz are closer than a block of %.3f s can "
                          "separate; choose tones further apart",
                          tones[0], tones[1], seconds);
            throw UsageError(text);
        case VectorSetupResult::BadBlockLength:
            std::snprintf(text, sizeof text,
                          "a block of %.3f s is too short for tones of %g Hz and %g Hz", seconds,
                          tones[0], tones[1]);
            throw UsageError(text);
        case VectorSetupResult::BadSampleRate:
        case VectorSetupResult::BadFrequency:
        case VectorSetupResult::BadSeriesResistance:
            break;
    }
    std::snprintf(text, sizeof text,
                  "the vector method cannot measure tones of %g Hz and %g Hz at %d Hz with R "
                  "serial %g \u03a9",
                  tones[0], tones[1], rate, parameters.seriesResistance);
    throw UsageError(text);
}

VectorRunLog::VectorRunLog(int reverseInput, double loadOhm, const BudgetSetup& budget)
    : reverseInput_(reverseInput != 0 ? 1 : 0), loadOhm_(loadOhm), budget_(budget) {}

void VectorRunLog::BeginStage(VectorStage stage, std::string source) {
    stage_ = stage;
    source_ = std::move(source);
    haveLast_ = false;
}

void VectorRunLog::Add(const BlockRecord& record) {
    ++blocks_;
    last_ = record.vector;
    haveLast_ = true;
    if (stage_ == VectorStage::Device) {
        device_.push_back(record.vector);
    }
}

std::string VectorRunLog::InputName(int channel) const {
    const bool drive = channel == reverseInput_;
    return std::string(channel == 0 ? "the left input" : "the right input") +
           (drive ? " (drive)" : " (sense)");
}

void VectorRunLog::EndStage() {
    if (!haveLast_) {
        return;
    }
    const ChannelLevel& drive = last_.drive;
    const ChannelLevel& sense = last_.sense;
    const int driveChannel = reverseInput_;
    const int senseChannel = 1 - reverseInput_;
    const auto fail = [this](int channel, const std::string& what) {
        throw InputError(source_ + ": " + InputName(channel) + " " + what);
    };
    if (drive.clipped) {
        fail(driveChannel, "clipped in the last block; lower the playback or recording level");
    }
    if (sense.clipped) {
        fail(senseChannel, "clipped in the last block; lower the playback or recording level");
    }
    if (!(drive.peak >= kSilentDrive)) {
        fail(driveChannel, "is silent in the last block (peak " + Number(drive.peak) +
                               " of full scale); the drive must carry the tones");
    }
    // With the leads open no current flows: a silent sense input is what is expected.
    if (stage_ != VectorStage::Open && !(sense.peak >= kSilentSense)) {
        fail(senseChannel, "is silent in the last block (peak " + Number(sense.peak) +
                               " of full scale); is it connected to the junction?");
    }
    if (stage_ == VectorStage::Open) {
        haveOpen_ = true;
        openSource_ = source_;
        for (int k = 0; k < VECTOR_TONES; ++k) {
            openRatios_[k] = last_.tones[k].ratio;
        }
    }
    if (stage_ == VectorStage::Short && haveOpen_) {
        for (int k = 0; k < VECTOR_TONES; ++k) {
            const std::complex<double> shortRatio = last_.tones[k].ratio;
            if (OpenReadsAsShort(openRatios_[k], shortRatio)) {
                char text[160];
                std::snprintf(
                    text, sizeof text, "sense / drive %.3g where the short's is %.3g at %g Hz",
                    std::abs(openRatios_[k]), std::abs(shortRatio), last_.tones[k].frequency);
                throw InputError(openSource_ + ": the open leads read as shorted ones (" + text +
                                 "); are the open and short stages swapped, or were the leads "
                                 "touching?");
            }
        }
    }
    if (stage_ == VectorStage::Load) {
        if (last_.loadCheck == LoadCheck::ReadsAsOpen) {
            throw InputError(source_ + ": the " + Number(loadOhm_) +
                             " \u03a9 load reads as open leads; is it connected, and is R serial "
                             "large enough beside it?");
        }
        if (last_.loadCheck == LoadCheck::NotPlausible) {
            throw InputError(source_ + ": " + DescribeLoadStandard(last_.loadSeen));
        }
        if (last_.loadCheck == LoadCheck::ReadsAsShort) {
            throw InputError(source_ + ": the " + Number(loadOhm_) +
                             " \u03a9 load reads as shorted leads; is it connected, and is it "
                             "large enough beside R serial?");
        }
    }
}

VectorResult VectorRunLog::Result() const {
    VectorResult result;
    result.blocks = blocks_;
    result.deviceBlocks = static_cast<int>(device_.size());
    result.loadOhm = loadOhm_;
    result.budget = budget_;
    if (device_.empty()) {
        return result;
    }
    const VectorReading& last = device_.back();
    result.lastSettling = last.settling;
    result.open = last.open;
    result.shortCircuit = last.shortCircuit;
    result.load = last.load;
    result.loadUsed = loadOhm_ > 0.0 && last.loadCheck == LoadCheck::Ok;
    const SteadyRun run = LastSteadyRun(device_);
    result.averagedBlocks = static_cast<int>(run.end - run.first);
    result.firstAveraged = static_cast<int>(run.first) + 1;
    for (int k = 0; k < VECTOR_TONES; ++k) {
        VectorToneResult& tone = result.tones[k];
        tone = run.end > run.first ? MeanTone(device_, run, k) : LastTone(last, k);
        tone.budget = BudgetFor(tone.z, tone.uncertainty, tone.driveAmplitude, result.loadUsed,
                                budget_, tone.inputNoise);
    }
    return result;
}

void VectorRunLog::CheckResult(const VectorResult& result, double seriesResistance,
                               double sampleRate) const {
    std::string source = "the device stage";
    if (stage_ == VectorStage::Device && !source_.empty()) {
        source = source_;
    }
    // The first block and the last steady one of one device differ by a shift in time alone
    // when the recorder lost (or doubled) samples of one input in between. The first block
    // counts though it settles (it follows other leads): a transient would change magnitudes.
    const auto firstSteady = std::find_if(device_.begin(), device_.end(), Readable);
    const auto slipTo = [&firstSteady, sampleRate](const VectorReading& later) {
        std::complex<double> before[VECTOR_TONES], after[VECTOR_TONES];
        double frequencies[VECTOR_TONES];
        for (int k = 0; k < VECTOR_TONES; ++k) {
            before[k] = firstSteady->tones[k].ratio;
            after[k] = later.tones[k].ratio;
            frequencies[k] = later.tones[k].frequency;
        }
        return SlippedSamples(before, after, frequencies, VECTOR_TONES, sampleRate);
    };
    if (firstSteady != device_.end() && Steady(device_.back()) && slipTo(device_.back()) != 0) {
        // The first block that shows the shift: it slipped there or just before.
        std::size_t block = static_cast<std::size_t>(firstSteady - device_.begin());
        while (!Readable(device_[block]) || slipTo(device_[block]) == 0) {
            ++block;
        }
        const int slip = std::abs(slipTo(device_.back()));
        char text[200];
        std::snprintf(
            text, sizeof text,
            ": one input slipped %d sample%s against the other by block %zu of the "
            "device stage (a recorder that lost or doubled samples?); the reading cannot be right",
            slip, slip == 1 ? "" : "s", block + 1);
        throw InputError(source + text);
    }
    for (int k = 0; k < VECTOR_TONES; ++k) {
        const VectorToneResult& tone = result.tones[k];
        const ReadingFault fault = CheckReading(tone.z, tone.uncertainty, seriesResistance);
        if (fault == ReadingFault::None) {
            continue;
        }
        char text[320];
        if (fault == ReadingFault::ReadsAsOpen) {
            std::snprintf(
                text, sizeof text,
                ": the device reads as open leads (|Z| %.4g \u00b1 %.3g \u03a9 at %g Hz); is "
                "it connected?",
                std::abs(tone.z), tone.uncertainty, tone.frequency);
            throw InputError(source + text);
        }
        std::snprintf(
            text, sizeof text,
            ": the resistance reads %.4g \u00b1 %.3g \u03a9 at %g Hz, below zero beyond its "
            "uncertainty, which no part does; are the inputs swapped (--reverse), the "
            "sense input inverted, or the open and short stages swapped?",
            tone.z.real(), tone.uncertainty, tone.frequency);
        throw InputError(source + text);
    }
}
