#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "audio/block_handler.h"
#include "audio/stall_watch.h"
#include "audio/stream_choice.h"
#include "audio/wave_system.h"
#include "engine/output_level.h"

inline constexpr int MAX_WAVE_BUFFERS = 16;

// The stream's defaults: 16-bit stereo at 44 100 Hz in blocks of 65 000 bytes, two per ring.
inline constexpr std::int32_t DEFAULT_BUFFER_COUNT = 2;
inline constexpr std::int32_t DEFAULT_BUFFER_BYTES = 65000;
inline constexpr std::int32_t DEFAULT_CHANNELS = 2;
inline constexpr std::int32_t DEFAULT_BYTES_PER_SAMPLE = 2;
inline constexpr std::int32_t DEFAULT_SAMPLES_PER_SECOND = 44100;

// Plays and records at once on the devices of a WaveSystem: the default ones at 44 100 Hz
// unless a stream choice names others. Each direction keeps a ring of equal buffers queued;
// every buffer that comes back is handed to the direction's block handler (an output block then
// to the output level) and then queued again. Opens and closes run on the owner's (UI) thread;
// the handlers run on the wave system's threads.
class CDuplexAudio {
  public:
    // Sets the defaults and the wave format; opens nothing. UI thread.
    explicit CDuplexAudio(WaveSystem& system);

    // Closes any open direction. UI thread.
    virtual ~CDuplexAudio();

    CDuplexAudio(const CDuplexAudio&) = delete;
    CDuplexAudio& operator=(const CDuplexAudio&) = delete;

    // Fills waveFormat from channels, bytesPerSample and samplesPerSecond. UI thread.
    void BuildWaveFormat();

    // Opens the output and queues its ring of silent buffers; 1, or 0 after a message. An
    // output that is still open is closed first. UI thread.
    int OpenOutput(BlockHandler handler);

    // Opens the input, queues its ring and starts capture; 1, or 0 after a message. An input
    // that is still open is closed first. UI thread.
    int OpenInput(BlockHandler handler);

    // Stops the output and releases what its last open took; silent when already closed.
    // UI thread.
    void CloseOutput();

    // The same for the input. UI thread.
    void CloseInput();

    // Closes the input, then the output. UI thread.
    void CloseAll();

    // Chooses the devices and the rate of the next opens, and the output level; the wave format
    // follows the rate, and a block keeps its size in bytes (16 250 frames) at every rate. The
    // devices are not checked here (SettleChoice does that): a named device that is not there
    // fails its open; a level that is not offered leaves the level as it was. UI thread,
    // streams closed.
    void SetStreamChoice(const StreamChoice& choice);

    // The devices, rate and level last chosen. UI thread.
    const StreamChoice& Choice() const { return choice_; }

    // Sets the drive level applied to every output block after its handler; false, keeping
    // the old level, outside 0 .. -40 dB. UI thread, at any moment: the next block takes it.
    bool SetOutputLevel(double db) { return outputLevel_.SetDb(db); }

    // The drive level in force, dB. Any thread.
    double OutputLevelDb() const { return outputLevel_.Db(); }

    // The wave system the stream runs on, for its device list. UI thread.
    WaveSystem& System() { return system_; }

    // Host callbacks that lost captured sound or played silence for want of output, since the
    // wave system began: each is a block that does not hold what was played and recorded.
    // Any thread, the input stream's included; lock-free.
    std::uint64_t DroppedBlocks() const {
        return system_.InputOverflows() + system_.OutputUnderflows();
    }

    // Sets what is called, once per open on a stream thread, when an open direction gives no
    // buffer back for three block times. The callee must not close the stream itself: it
    // hands the report to its own thread, which calls CloseAll. UI thread.
    void SetStallHandler(std::function<void()> onStall);

    // Completion callbacks of the two devices. Wave system's threads.
    static void WaveOutCallback(WaveDevice device, WaveMessage message, WaveBuffer* buffer);
    static void WaveInCallback(WaveDevice device, WaveMessage message, WaveBuffer* buffer);

    std::atomic<std::int32_t> inputClosed{1};
    std::atomic<std::int32_t> outputClosed{1};
    CDuplexAudio* self = nullptr;  // set by the owner; an open uses `this` while it is unset
    std::int32_t inputBufferCount = DEFAULT_BUFFER_COUNT;
    std::int32_t outputBufferCount = DEFAULT_BUFFER_COUNT;
    std::int32_t bufferBytes = DEFAULT_BUFFER_BYTES;
    std::int32_t channels = DEFAULT_CHANNELS;
    std::int32_t bytesPerSample = DEFAULT_BYTES_PER_SAMPLE;
    std::int32_t samplesPerSecond = DEFAULT_SAMPLES_PER_SECOND;
    WaveFormat waveFormat{};
    WaveDevice inputDevice = NO_WAVE_DEVICE;
    WaveDevice outputDevice = NO_WAVE_DEVICE;
    std::array<WaveBuffer, MAX_WAVE_BUFFERS> inputHeaders{};
    std::array<WaveBuffer, MAX_WAVE_BUFFERS> outputHeaders{};
    std::array<WaveMemory, MAX_WAVE_BUFFERS> inputMemory{};
    std::array<WaveMemory, MAX_WAVE_BUFFERS> outputMemory{};
    std::int32_t inputOpenCount = 0;
    std::int32_t outputOpenCount = 0;
    std::atomic<std::int32_t> inputRingIndex{0};
    std::atomic<std::int32_t> outputRingIndex{0};

  private:
    struct Direction;
    Direction OutputSide();
    Direction InputSide();
    int Open(const Direction& d, BlockHandler handler);
    void Close(const Direction& d);
    static void OnBufferBack(const Direction& d, const WaveBuffer* buffer);

    WaveSystem& system_;
    StallWatch stallWatch_;
    StreamChoice choice_;
    OutputLevel outputLevel_;
};

// The stream that the device callbacks serve; each open sets it.
extern std::atomic<CDuplexAudio*> currentStream;

// The handlers given to the last OpenInput and the last OpenOutput.
extern std::atomic<BlockHandler> inputBlockHandler;
extern std::atomic<BlockHandler> outputBlockHandler;
