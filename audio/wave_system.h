#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "audio/sound_device.h"
#include "audio/wave_direction.h"

// Results of the wave-device layer: 0 is success, anything else a failure.
inline constexpr int WAVE_OK = 0;
inline constexpr int WAVE_ERR_FAILED = 1;        // unspecified failure of the platform
inline constexpr int WAVE_ERR_BAD_DEVICE = 2;    // handle of no open device
inline constexpr int WAVE_ERR_NO_DEVICE = 3;     // no default device, or it cannot be opened
inline constexpr int WAVE_ERR_IN_USE = 4;        // the device is already open
inline constexpr int WAVE_ERR_BAD_FORMAT = 5;    // sample format not supported
inline constexpr int WAVE_ERR_NOT_PREPARED = 6;  // buffer queued without being prepared
inline constexpr int WAVE_ERR_STILL_QUEUED = 7;  // buffer or device still holds queued buffers
inline constexpr int WAVE_ERR_STOPPED = 8;       // device was reset; it takes no more buffers
inline constexpr int WAVE_ERR_QUEUE_FULL = 9;    // more buffers queued than the device holds

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// Sample format of a device.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint16_t blockAlign = 0;  // bytes per frame
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
};

// Flags of a WaveBuffer.
inline constexpr std::uint32_t WAVE_BUFFER_DONE = 0x1;      // given back by the device
inline constexpr std::uint32_t WAVE_BUFFER_PREPARED = 0x2;  // usable by the device
inline constexpr std::uint32_t WAVE_BUFFER_QUEUED = 0x4;    // held by the device

// A caller-owned buffer as the device sees it. The caller sets data and bufferBytes; the layer
// keeps flags and bytesDone.
struct WaveBuffer {
    std::int16_t* data = nullptr;
    std::uint32_t bufferBytes = 0;
    std::uint32_t bytesDone = 0;  // bytes played or recorded when the buffer came back
    std::uint32_t flags = 0;
};

using WaveDevice = std::uint32_t;
inline constexpr WaveDevice NO_WAVE_DEVICE = 0;

enum class WaveMessage {
    Open,   // the device opened
    Done,   // a buffer came back (played, or filled with captured frames)
    Close,  // the device closed
};

// Completion callback of a device; `buffer` is set for Done only. Called on a thread of the
// wave system, one message at a time per device, buffers in the order they were queued.
using WaveCallback = void (*)(WaveDevice device, WaveMessage message, WaveBuffer* buffer);

// Opaque memory block for one buffer.
using WaveMemory = void*;

// Which device an open takes, and how the host hands it frames.
struct WaveOpenOptions {
    SoundDeviceId device;                 // the default id: the host's default device
    std::uint32_t framesPerCallback = 0;  // 0: the back end's own period
};

// The platform's wave audio: playback and capture devices that play from and record into
// caller-owned buffers. Open takes the default devices, OpenWith the ones chosen. Every
// operation but the memory ones and the device list returns WAVE_OK or an error. The control
// thread is the one thread that opens and closes the devices.
class WaveSystem {
  public:
    // Frees the memory blocks still allocated, such as those left with a device that could not
    // be stopped. Control thread, once every device is closed or abandoned.
    virtual ~WaveSystem();

    // Opens the default device of `direction` in `format` (inside OpenWith: the device that
    // OpenOptions names); fills `device`. Output plays from the first queued buffer on; input
    // records once started. Control thread.
    virtual int Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
                     WaveCallback callback) = 0;

    // Opens as Open does, the device and period that `options` name; a named device that is not
    // there fails with WAVE_ERR_NO_DEVICE and never opens another. Control thread.
    int OpenWith(WaveDirection direction, const WaveOpenOptions& options, WaveDevice* device,
                 const WaveFormat& format, WaveCallback callback);

    // The host's devices that play or record stereo, with the offered rates each takes in
    // 16-bit stereo, as the host answers now; empty when the back end cannot tell. Control
    // thread.
    virtual std::vector<SoundDevice> Devices();

    // Host callbacks since construction in which an input had no queued buffer for what it
    // captured, or the host reported an input overflow: captured sound was lost. Any thread.
    virtual std::uint64_t InputOverflows() const;

    // The same for output underflows: an output had nothing queued to play, or the host
    // reported an underflow, and silence went out. Any thread.
    virtual std::uint64_t OutputUnderflows() const;

    // Makes a buffer usable by the device. Control thread.
    virtual int Prepare(WaveDevice device, WaveBuffer* buffer);

    // Undoes Prepare; fails while the buffer is queued. Control thread.
    virtual int Unprepare(WaveDevice device, WaveBuffer* buffer);

    // Queues a prepared buffer, to play or to fill. Control thread or the device's callback.
    virtual int Queue(WaveDevice device, WaveBuffer* buffer) = 0;

    // Starts recording into the queued buffers; nothing to do for output. Control thread.
    virtual int Start(WaveDevice device) = 0;

    // Stops the device and gives back every queued buffer through the callback before it
    // returns; afterwards the device takes no more buffers. Control thread, never inside the
    // callback.
    virtual int Reset(WaveDevice device) = 0;

    // Closes the device; fails while buffers are queued. Control thread, never inside the
    // callback.
    virtual int Close(WaveDevice device) = 0;

    // Allocates an uncleared block of `bytes`; nullptr when there is no memory. Control thread.
    virtual WaveMemory AllocateMemory(std::size_t bytes);

    // The address of a block's samples; nullptr on failure. Control thread.
    virtual std::int16_t* LockMemory(WaveMemory memory);

    // Frees a block. Control thread.
    virtual void FreeMemory(WaveMemory memory);

  protected:
    // What the open under way asks for: default options for a plain Open. Control thread,
    // inside Open.
    const WaveOpenOptions& OpenOptions() const { return openOptions_; }

    // Count one callback that lost input, or played silence for want of output. Any thread,
    // the host's real-time thread included: lock-free.
    void CountInputOverflow() { inputOverflows_.fetch_add(1, std::memory_order_relaxed); }
    void CountOutputUnderflow() { outputUnderflows_.fetch_add(1, std::memory_order_relaxed); }

  private:
    std::mutex memoryLock_;  // guards live_
    std::set<WaveMemory> live_;
    WaveOpenOptions openOptions_;  // control thread only
    std::atomic<std::uint64_t> inputOverflows_{0};
    std::atomic<std::uint64_t> outputUnderflows_{0};
};
