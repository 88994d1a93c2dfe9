/*
 * Runs one playback ring and one capture ring over a WaveSystem, with the Direction view letting
 * both sides share a single Open, Close and buffer-return path. Open resets the ring state and
 * opens the device with the direction's static callback. It then allocates, prepares and queues
 * each buffer, starts the input, and arms the stall watch for three block times. The static
 * callbacks find the stream through currentStream and pass each returned buffer to the block
 * handler and, on output, to the output level. They then queue it again and advance the ring
 * index. Close disarms the watch, resets and closes the device, pauses, then unprepares and frees
 * each buffer.
 */
#include "audio/duplex_audio.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "engine/message_sink.h"

// Global because the wave callbacks are static and receive no stream pointer: the stream that
// opened last is the one served.
std::atomic<CDuplexAudio*> currentStream{nullptr};
std::atomic<BlockHandler> inputBlockHandler{nullptr};
std::atomic<BlockHandler> outputBlockHandler{nullptr};

namespace {

// Waited after a successful device close and before the buffers are unprepared and freed.
constexpr auto CLOSE_PAUSE = std::chrono::milliseconds(50);
// A direction that returns no buffer for this many block times counts as stalled.
constexpr double STALL_BLOCKS = 3.0;

void Warn(const char* text) {
    ShowMessage(MessageStyle::Warning, "qx", text);
}

}  // namespace

// One direction's fields and texts, so that both directions share one open, close and callback.
struct CDuplexAudio::Direction {
    CDuplexAudio& owner;
    WaveDirection kind;
    // References into the owning stream, so writes through a Direction change the stream's own
    // fields; a Direction is rebuilt for each call and holds nothing itself.
    std::atomic<std::int32_t>& closed;
    std::atomic<BlockHandler>& handler;
    const std::int32_t& bufferCount;
    WaveDevice& device;
    std::array<WaveBuffer, MAX_WAVE_BUFFERS>& headers;
    std::array<WaveMemory, MAX_WAVE_BUFFERS>& memory;
    std::int32_t& openCount;
    std::atomic<std::int32_t>& ringIndex;
    WaveCallback callback;
    const char* openFailed;
    const char* allocateFailed;
    const char* prepareFailed;
    const char* queueFailed;
    const char* startFailed;  // nullptr: the direction needs no start
    const char* resetFailed;
    const char* closeFailed;
};

// Built afresh on every call, the callbacks' included, from the output's fields and texts.
CDuplexAudio::Direction CDuplexAudio::OutputSide() {
    return {*this,
            WaveDirection::Output,
            outputClosed,
            outputBlockHandler,
            outputBufferCount,
            outputDevice,
            outputHeaders,
            outputMemory,
            outputOpenCount,
            outputRingIndex,
            &CDuplexAudio::WaveOutCallback,
            "Can't open WAVEMAPPER output device...",
            "Can't alocate some memory for audio bufer",
            "Can't prepare some out bufer...",
            "Can't send bufer to out...",
            nullptr,
            "Can't reset audio out",
            "Can't close audio out"};
}

CDuplexAudio::Direction CDuplexAudio::InputSide() {
    return {*this,
            WaveDirection::Input,
            inputClosed,
            inputBlockHandler,
            inputBufferCount,
            inputDevice,
            inputHeaders,
            inputMemory,
            inputOpenCount,
            inputRingIndex,
            &CDuplexAudio::WaveInCallback,
            "Can't open WAVEMAPPER input device...",
            "Can't alocate some memory for audio bufer in",
            "Can't prepare some input bufer...",
            "Can't send some bufer to input device",
            "Can't start input",
            "Can't reset audio in",
            "Can't close audio in"};
}

CDuplexAudio::CDuplexAudio(WaveSystem& system) : system_(system) {
    BuildWaveFormat();
    inputClosed.store(1);
    outputClosed.store(1);
}

// Clears currentStream only while it still names this stream, so destroying an older stream leaves
// a newer one's callbacks served.
CDuplexAudio::~CDuplexAudio() {
    CloseAll();
    CDuplexAudio* expected = self != nullptr ? self : this;
    currentStream.compare_exchange_strong(expected, nullptr);
}

// With the defaults, 2 channels × 44 100 Hz × 2 bytes gives 176 400 bytes a second, a block align
// of 4 and 16 bits per sample.
void CDuplexAudio::BuildWaveFormat() {
    waveFormat.formatTag = WAVE_FORMAT_PCM;
    waveFormat.channels = static_cast<std::uint16_t>(channels);
    waveFormat.samplesPerSecond = static_cast<std::uint32_t>(samplesPerSecond);
    waveFormat.averageBytesPerSecond =
        static_cast<std::uint32_t>(channels * samplesPerSecond * bytesPerSample);
    waveFormat.blockAlign = static_cast<std::uint16_t>(channels * bytesPerSample);
    waveFormat.bitsPerSample = static_cast<std::uint16_t>(8 * bytesPerSample);
    waveFormat.extraSize = 0;
}

int CDuplexAudio::OpenOutput(BlockHandler handler) {
    return Open(OutputSide(), handler);
}

int CDuplexAudio::OpenInput(BlockHandler handler) {
    return Open(InputSide(), handler);
}

void CDuplexAudio::CloseOutput() {
    Close(OutputSide());
}

void CDuplexAudio::CloseInput() {
    Close(InputSide());
}

void CDuplexAudio::CloseAll() {
    CloseInput();
    CloseOutput();
}

void CDuplexAudio::SetStreamChoice(const StreamChoice& choice) {
    choice_ = choice;
    // bufferBytes is left alone, so a block's duration follows the rate: 65 000 bytes lasts about
    // 0.37 s at 44 100 Hz and about 0.17 s at 96 000 Hz.
    samplesPerSecond = choice.sampleRate;
    BuildWaveFormat();
    outputLevel_.SetDb(choice.outputLevelDb);
}

void CDuplexAudio::SetStallHandler(std::function<void()> onStall) {
    stallWatch_.SetHandler(std::move(onStall));
}

// A failure after the device opens returns 0 with closed still 0 and the device stored, so a later
// Close, or the next Open, resets and releases what was built.
int CDuplexAudio::Open(const Direction& d, BlockHandler handler) {
    if (d.closed.load() == 0) {
        Close(d);
    }
    // Set before any buffer is queued, so the callbacks of this open already find this stream.
    currentStream.store(self != nullptr ? self : this);
    // Cleared before queueing, so OnBufferBack does not drop the buffers that come back first.
    d.closed.store(0);
    d.handler.store(handler);
    // Before the first buffer is queued: an output may give it back at once.
    d.ringIndex.store(0);
    // Whatever a failed close left behind stays with its device; this open tracks only its own.
    d.headers.fill(WaveBuffer{});
    d.memory.fill(nullptr);
    d.openCount = 0;

    WaveDevice device = NO_WAVE_DEVICE;
    WaveOpenOptions options;
    options.device = d.kind == WaveDirection::Output ? choice_.output : choice_.input;
    if (system_.OpenWith(d.kind, options, &device, waveFormat, d.callback) != WAVE_OK) {
        // Cleared so that Close returns early, having nothing to stop or release.
        d.device = NO_WAVE_DEVICE;
        Warn(d.openFailed);
        return 0;
    }
    d.device = device;
    // A count of 0 or less gives one buffer, and 20 gives 16.
    d.openCount = std::clamp(d.bufferCount, 1, MAX_WAVE_BUFFERS);
    // A non-positive bufferBytes gives zero-length buffers instead of a negative size.
    const std::size_t bytes = bufferBytes > 0 ? static_cast<std::size_t>(bufferBytes) : 0;
    for (std::int32_t i = 0; i < d.openCount; ++i) {
        d.memory[i] = system_.AllocateMemory(bytes);
        if (d.memory[i] == nullptr) {
            Warn(d.allocateFailed);
            return 0;
        }
        std::int16_t* data = system_.LockMemory(d.memory[i]);
        if (data == nullptr) {
            Warn("Can't lock some memory");
            return 0;
        }
        // Output buffers are played once before any handler has written them, so they start
        // silent; capture overwrites input buffers.
        if (d.kind == WaveDirection::Output) {
            std::memset(data, 0, bytes);
        }
        WaveBuffer& header = d.headers[i];
        header = WaveBuffer{};
        header.data = data;
        header.bufferBytes = static_cast<std::uint32_t>(bytes);
        if (system_.Prepare(device, &header) != WAVE_OK) {
            Warn(d.prepareFailed);
            return 0;
        }
        if (system_.Queue(device, &header) != WAVE_OK) {
            Warn(d.queueFailed);
            return 0;
        }
    }
    // Only the input has a start text, so only it calls Start; the output begins when its first
    // buffer is queued.
    if (d.startFailed != nullptr && system_.Start(device) != WAVE_OK) {
        Warn(d.startFailed);
        return 0;
    }
    // Example: 65 000 bytes over 2 channels × 2 bytes × 44 100 Hz is about 0.368 s, so the stall
    // limit is about 1.1 s.
    const double blockSeconds = static_cast<double>(bufferBytes) /
                                (static_cast<double>(channels) * bytesPerSample * samplesPerSecond);
    double limitSeconds = STALL_BLOCKS * blockSeconds;
    // The negated test also sends a NaN, as from 0 bytes over a zero rate, to the 10 ms floor; an
    // infinite limit is capped at 60 s below.
    if (!(limitSeconds > 0.01)) {
        limitSeconds = 0.01;
    }
    limitSeconds = std::min(limitSeconds, 60.0);
    stallWatch_.Arm(d.kind, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::duration<double>(limitSeconds)));
    return 1;
}

// Marking the direction closed comes first, so callbacks arriving during the reset stop queueing.
// After a failed reset or close, closed is already 1, so a second Close does nothing.
void CDuplexAudio::Close(const Direction& d) {
    if (d.closed.load() != 0) {
        return;
    }
    d.closed.store(1);
    stallWatch_.Disarm(d.kind);
    // Kept in a local because the field is cleared before the buffers are unprepared on this
    // handle.
    const WaveDevice device = d.device;
    if (device == NO_WAVE_DEVICE) {
        return;  // the open got no device: there is nothing to stop or release
    }
    if (system_.Reset(device) != WAVE_OK) {
        Warn(d.resetFailed);
        return;
    }
    if (system_.Close(device) != WAVE_OK) {
        Warn(d.closeFailed);
        return;
    }
    d.device = NO_WAVE_DEVICE;
    std::this_thread::sleep_for(CLOSE_PAUSE);
    for (std::int32_t i = 0; i < d.openCount; ++i) {
        // Only headers that Prepare marked are unprepared, and only non-null memory is freed, so a
        // ring that an open left half built is released as far as it got.
        if ((d.headers[i].flags & WAVE_BUFFER_PREPARED) != 0) {
            system_.Unprepare(device, &d.headers[i]);
        }
        if (d.memory[i] != nullptr) {
            system_.FreeMemory(d.memory[i]);
            d.memory[i] = nullptr;
        }
        d.headers[i] = WaveBuffer{};
    }
}

void CDuplexAudio::WaveOutCallback(WaveDevice /*device*/, WaveMessage message, WaveBuffer* buffer) {
    if (message != WaveMessage::Done) {
        return;
    }
    // Null before any open or after the last stream was destroyed; the message is then dropped.
    CDuplexAudio* s = currentStream.load();
    if (s != nullptr) {
        OnBufferBack(s->OutputSide(), buffer);
    }
}

void CDuplexAudio::WaveInCallback(WaveDevice /*device*/, WaveMessage message, WaveBuffer* buffer) {
    if (message != WaveMessage::Done) {
        return;
    }
    CDuplexAudio* s = currentStream.load();
    if (s != nullptr) {
        OnBufferBack(s->InputSide(), buffer);
    }
}

// The buffer at the ring index came back: the device returns buffers in the order queued.
// One exception: an output that starts at its first queued buffer may give that buffer back
// before the ring is full, and it is then queued again ahead of the rest. So a header of this
// direction's own ring, when the message names one, is the one that came back; anything else
// the message carries is not consulted.
void CDuplexAudio::OnBufferBack(const Direction& d, const WaveBuffer* buffer) {
    // Tested before and after the handler, because a close may begin while the handler runs and
    // nothing may be queued on a device being reset.
    if (d.closed.load() != 0) {
        return;
    }
    d.owner.stallWatch_.Feed(d.kind);
    std::int32_t i = d.ringIndex.load();
    for (std::int32_t k = 0; k < d.openCount; ++k) {
        if (buffer == &d.headers[k]) {
            i = k;
        }
    }
    if (i < 0 || i >= d.openCount || d.headers[i].data == nullptr) {
        return;  // no ring, or a header its open has not yet filled in
    }
    const BlockHandler handler = d.handler.load();
    if (handler != nullptr) {
        handler(d.headers[i].data);
    }
    if (d.kind == WaveDirection::Output) {
        // Scaled after the handler has written the block, over every 16-bit sample: 65 000 bytes
        // gives 32 500 samples.
        d.owner.outputLevel_.Apply(d.headers[i].data,
                                   d.headers[i].bufferBytes / sizeof(std::int16_t));
    }
    if (d.closed.load() != 0) {
        return;  // the close began while the handler ran
    }
    d.owner.system_.Queue(d.device, &d.headers[i]);
    // Example: with two buffers, when index 1 comes back the next expected is 0.
    d.ringIndex.store(i + 1 > d.openCount - 1 ? 0 : i + 1);
}
