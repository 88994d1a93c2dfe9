/*
 * Runs one measurement, either on the duplex stream or offline. Start takes the claim and settles
 * the device choice. It then configures the specified and vector analyses through Begin, and opens
 * output before input, with EngineSeat's route functions as the handlers. Each captured block goes
 * through Analyse, which fills a BlockRecord from both analyses and publishes it to the record
 * ring and the listener. Mode and swap live in atomics so the control thread may change them at
 * any time. While input is live, only the input path writes them into the engine.
 */
#include "run/measurement_run.h"

#include <mutex>
#include <utility>

#include "audio/duplex_audio.h"
#include "engine/block_analysis.h"
#include "engine/measurement_state.h"
#include "engine/tone_generator.h"

MeasurementRun::MeasurementRun(CDuplexAudio& stream, RunListener listener, DisplayValues* display)
    : MeasurementRun(std::move(listener), display) {
    stream_ = &stream;
    // The handler captures this run, so the destructor clears it before the run goes away. The
    // flag it sets is reported once per start, by TakeStall.
    stream_->SetStallHandler([this] {
        stalled_.store(true, std::memory_order_release);
        if (listener_.stalled) {
            listener_.stalled();
        }
    });
}

MeasurementRun::MeasurementRun(RunListener listener, DisplayValues* display)
    : listener_(std::move(listener)), display_(display != nullptr ? display : &ownDisplay_) {
    // The engine's mode and swap as they stand (the window's run starts from program start).
    mode_.store(measurementState.mode.load());
    reverse_.store(measurementState.reverseInput.load());
    AttachDisplay(display_, nullptr);
}

MeasurementRun::~MeasurementRun() {
    // The stream closes first, so no block reaches the run while it detaches and releases.
    if (State() != RunState::Idle) {
        Stop();
    }
    if (stream_ != nullptr) {
        stream_->SetStallHandler({});
    }
    // The display is detached only if the engine still points at this run's, so another run's
    // attachment stays.
    if (measurementState.display.load() == display_) {
        AttachDisplay(nullptr, nullptr);
    }
    Release();
}

// SelectMode and SetReverseInput skip the engine while input is live, so this pushes the latest
// choice once input has ended.
void MeasurementRun::HandModeToEngine() {
    SetMode(static_cast<MeasureMode>(mode_.load(std::memory_order_acquire)));
    ::SetReverseInput(reverse_.load(std::memory_order_acquire));
}

bool MeasurementRun::Begin(const RunParameters& parameters, const StreamFormat& format) {
    // Input is not live at this point, so these also set the engine's mode and swap before
    // BeginMeasurement.
    SelectMode(parameters.mode);
    SetReverseInput(parameters.reverseInput);
    if (!BeginMeasurement(parameters.seriesResistance, parameters.firstFrequency,
                          parameters.secondFrequency, format.sampleRate)) {
        return false;
    }
    format_ = format;
    VectorSetup setup;
    setup.sampleRate = format.sampleRate;
    setup.frequencies[0] = parameters.firstFrequency;
    setup.frequencies[1] = parameters.secondFrequency;
    setup.blockFrames = format.BlockFrames();
    setup.seriesResistance = parameters.seriesResistance;
    // A setup the vector analysis refuses leaves the specified path as it is.
    vectorSetup_ = vector_.Configure(setup);
    // Each Start clears the stall report and counts itself. The first Start is 1, which is the
    // value BlockRecord.start carries.
    stalled_.store(false, std::memory_order_release);
    stallTaken_ = false;
    ++start_;
    return true;
}

bool MeasurementRun::TakeChoice(const StreamChoice& choice) {
    CDuplexAudio& stream = *stream_;
    // Only a choice of devices or rate needs the host's list, whose probing takes a while.
    const SettledChoice settled = SettleChoice(
        choice.DefaultDevicesAndRate() ? std::vector<SoundDevice>{} : stream.System().Devices(),
        choice);
    choiceNotes_ = settled.notes;
    if (settled.status != ChoiceStatus::Ready) {
        choiceRefusal_ = settled.refusal;
        return false;
    }
    // The stream is changed only when the settled choice differs from its own.
    if (!(stream.Choice() == settled.choice)) {
        stream.SetStreamChoice(settled.choice);
    }
    return true;
}

const StreamChoice* MeasurementRun::StreamInUse() const {
    return stream_ != nullptr ? &stream_->Choice() : nullptr;
}

WaveSystem* MeasurementRun::SoundSystem() {
    return stream_ != nullptr ? &stream_->System() : nullptr;
}

StartResult MeasurementRun::Start(const RunParameters& parameters, const StreamChoice& choice,
                                  const StartHooks& hooks) {
    if (stream_ == nullptr) {
        return StartResult::NoStream;
    }
    // The claim comes before anything else, so every failure path below must Release it.
    if (State() != RunState::Idle || !Claim()) {
        return StartResult::Busy;
    }
    choiceNotes_.clear();
    choiceRefusal_.clear();
    // Without a work mode nothing starts: the sound card is not even asked.
    if (parameters.mode != MODE_NONE && !TakeChoice(choice)) {
        Release();
        return StartResult::ChoiceUnavailable;
    }
    CDuplexAudio& stream = *stream_;
    if (!Begin(parameters, FormatOf(stream))) {
        Release();
        return StartResult::NoWorkMode;
    }
    if (hooks.starting) {
        hooks.starting();
    }
    // The generator is prepared at the stream's actual rate before the output opens and starts
    // asking for blocks.
    PrepareGenerator(static_cast<std::uint32_t>(stream.samplesPerSecond));
    if (stream.OpenOutput(&EngineSeat::RouteOutput) != 1) {
        Release();
        return StartResult::OutputFailed;
    }
    // If the input then fails, the state stays Playing and the claim is kept, so the caller must
    // still Stop.
    state_.store(RunState::Playing, std::memory_order_release);
    if (hooks.outputOpened) {
        hooks.outputOpened();
    }
    measurementState.blockSampleCount.store(format_.BlockSampleCount());
    // The drop baseline is taken before input opens. firstRecord_ then keeps the first record's
    // count at 0.
    droppedSeen_ = stream.DroppedBlocks();
    firstRecord_ = true;
    // This is set before the input opens, so from the first block on, the control thread stops
    // writing the engine's mode.
    inputLive_ = true;
    if (stream.OpenInput(&EngineSeat::RouteInput) != 1) {
        inputLive_ = false;
        // A mode chosen during the failed open skipped the engine, so it is handed over now.
        HandModeToEngine();
        return StartResult::InputFailed;
    }
    state_.store(RunState::Measuring, std::memory_order_release);
    return StartResult::Started;
}

StartResult MeasurementRun::StartOffline(const RunParameters& parameters,
                                         const StreamFormat& format) {
    // No stream is opened here. The caller feeds blocks through AnalyseBlock and GenerateBlock,
    // and inputLive_ stays false, so SelectMode writes the engine directly.
    if (State() != RunState::Idle || !Claim()) {
        return StartResult::Busy;
    }
    if (!Begin(parameters, format)) {
        Release();
        return StartResult::NoWorkMode;
    }
    PrepareGenerator(static_cast<std::uint32_t>(format.sampleRate));
    measurementState.blockSampleCount.store(format_.BlockSampleCount());
    state_.store(RunState::Offline, std::memory_order_release);
    return StartResult::Started;
}

void MeasurementRun::Stop() {
    if (stream_ != nullptr) {
        // Closing comes before clearing inputLive_, so no input block is still analysing while the
        // control thread writes the engine.
        stream_->CloseAll();
    }
    if (inputLive_) {
        inputLive_ = false;
        HandModeToEngine();  // a choice made after the last block
    }
    state_.store(RunState::Idle, std::memory_order_release);
    Release();
}

void MeasurementRun::SelectMode(MeasureMode mode) {
    mode_.store(mode, std::memory_order_release);
    if (!inputLive_) {
        SetMode(mode);
    }
}

void MeasurementRun::SetReverseInput(int flag) {
    // Any nonzero flag is stored as 1.
    const int swap = flag != 0 ? 1 : 0;
    reverse_.store(swap, std::memory_order_release);
    if (!inputLive_) {
        ::SetReverseInput(swap);
    }
}

MeasureMode MeasurementRun::Mode() const {
    return static_cast<MeasureMode>(mode_.load(std::memory_order_acquire));
}

int MeasurementRun::ReverseInput() const {
    return reverse_.load(std::memory_order_acquire);
}

bool MeasurementRun::TakeStall() {
    // True at most once per start: only Begin resets stallTaken_.
    if (State() == RunState::Idle || stallTaken_ || !Stalled()) {
        return false;
    }
    stallTaken_ = true;
    return true;
}

BlockRecord MeasurementRun::AnalyseBlock(std::int16_t* block) {
    BlockRecord record{};
    Analyse(block, record);
    return record;
}

void MeasurementRun::GenerateBlock(std::int16_t* block) {
    FillOutputBlock(block);
}

void MeasurementRun::BeginLoad(double ohms) {
    vector_.BeginLoad(ohms);
}

void MeasurementRun::EndLoad() {
    vector_.EndLoad();
}

void MeasurementRun::ForgetLoad() {
    vector_.ForgetLoad();
}

// The record is published inside Analyse; listeners take it from the ring, so the local copy is
// dropped.
void MeasurementRun::SeatInputBlock(std::int16_t* block) {
    BlockRecord record{};
    Analyse(block, record);
}

void MeasurementRun::SeatOutputBlock(std::int16_t* block) {
    FillOutputBlock(block);
}

void MeasurementRun::Analyse(std::int16_t* block, BlockRecord& record) {
    // The only writer of the engine's mode and swap while the input runs, so the specified
    // analysis loads the very values the vector analysis is given.
    const std::int32_t mode = mode_.load(std::memory_order_acquire);
    const int reverse = reverse_.load(std::memory_order_acquire);
    SetMode(static_cast<MeasureMode>(mode));
    ::SetReverseInput(reverse);

    ProcessInputBlock(block);

    FillRecord(mode, reverse, record);
    // The vector fields are computed only for an accepted setup. Otherwise just the mode is set,
    // so readers still see what the block ran under.
    if (vectorSetup_ == VectorSetupResult::Ok) {
        record.vector = vector_.Process(block, format_.BlockFrames(), mode, reverse);
    } else {
        record.vector.mode = mode;
    }
    Publish(record);
}

// This leaves out the engine's specified analysis, so the four specified fields are the display's
// current values and the engine's mode is not written.
BlockRecord MeasurementRun::AnalyseScaledBlock(const double* frames, double clipLevel) {
    const std::int32_t mode = mode_.load(std::memory_order_acquire);
    const int reverse = reverse_.load(std::memory_order_acquire);
    BlockRecord record{};
    FillRecord(mode, reverse, record);
    if (vectorSetup_ == VectorSetupResult::Ok) {
        record.vector =
            vector_.ProcessScaled(frames, format_.BlockFrames(), mode, reverse, clipLevel);
    } else {
        record.vector.mode = mode;
    }
    Publish(record);
    return record;
}

void MeasurementRun::FillRecord(std::int32_t mode, int reverse, BlockRecord& record) {
    // The index is the count published so far, so indices run on without a break across Starts.
    record.index = records_.Published();
    record.start = start_;
    if (stream_ != nullptr) {
        const std::uint64_t dropped = stream_->DroppedBlocks();
        // Until the first block is in, the output may run dry while the input starts: a
        // start-up underrun, not a block lost.
        record.droppedBefore = firstRecord_ ? 0 : dropped - droppedSeen_;
        droppedSeen_ = dropped;
        firstRecord_ = false;
    }
    record.mode = mode;
    record.reverseInput = reverse;
    // The record's own lock, which the analysis has released.
    std::lock_guard<std::mutex> guard(display_->lock);
    record.resistance = display_->resistance;
    record.inductance = display_->inductance;
    record.capacitance = display_->capacitance;
    record.errValue = display_->errValue;
}

void MeasurementRun::Publish(const BlockRecord& record) {
    // The record is in the ring before the listener is told, so a Read from the callback finds it.
    records_.Publish(record);
    if (listener_.blockReady) {
        listener_.blockReady();
    }
}
