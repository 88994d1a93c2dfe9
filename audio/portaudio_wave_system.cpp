/*
 * Implements the wave system on PortAudio, keeping each open stream as a Device in a fixed table
 * whose handle is its slot index plus one. A Device's PortAudio callback only moves frames between
 * PortAudio and its WaveChannel, filling gaps with silence and counting overflows and underflows.
 * Outputs start when their first buffer is queued, inputs on Start. Resets abort the stream on a
 * thread of its own with a time limit. A device whose abort does not finish then refuses further
 * resets and closes, and the destructor leaves it open and skips Pa_Terminate. Listing probes
 * rates only while nothing is open and otherwise returns the previous list.
 */
#include "audio/portaudio_wave_system.h"

#include <portaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "audio/quiet_sound_libraries.h"
#include "audio/wave_channel.h"

namespace {

// The sound libraries' plugins keep blocks until the process ends and are unloaded before the
// leak check could name them: leak checking skips what they allocate on this thread.
class ForeignAllocations {
  public:
    ForeignAllocations() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~ForeignAllocations() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    ForeignAllocations(const ForeignAllocations&) = delete;
    ForeignAllocations& operator=(const ForeignAllocations&) = delete;
};

// How long a stop may take before the device counts as hung: Stop closes two directions and
// must return within a second.
constexpr std::chrono::milliseconds STOP_LIMIT{400};

// Pa_AbortStream on a thread of its own, so that a sound server that no longer answers cannot
// hold the caller. The thread finishes by itself if the server ever answers.
class StreamAbort {
  public:
    // The state is shared with the thread, so a StreamAbort dropped before the abort returns still
    // leaves the thread valid state to write.
    explicit StreamAbort(PaStream* stream) : state_(std::make_shared<State>()) {
        std::thread([stream, state = state_] {
            const PaError result = Pa_AbortStream(stream);
            std::lock_guard<std::mutex> guard(state->lock);
            state->finished = true;
            state->result = result;
            state->done.notify_all();
        }).detach();
    }

    // True when the abort has stopped the stream, waiting at most `limit` for it.
    bool Stopped(std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> lock(state_->lock);
        // Returns at once if the abort has already finished; paStreamIsStopped also counts as
        // stopped.
        state_->done.wait_for(lock, limit, [&] { return state_->finished; });
        return state_->finished &&
               (state_->result == paNoError || state_->result == paStreamIsStopped);
    }

  private:
    struct State {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        PaError result = paNoError;
    };
    std::shared_ptr<State> state_;
};

// The parameters of a 16-bit stereo stream on a device, with the latency the meter asks for.
PaStreamParameters StereoParameters(PaDeviceIndex index, const PaDeviceInfo& info, bool output,
                                    int channels) {
    PaStreamParameters parameters{};
    parameters.device = index;
    parameters.channelCount = channels;
    parameters.sampleFormat = paInt16;
    parameters.suggestedLatency =
        output ? info.defaultHighOutputLatency : info.defaultHighInputLatency;
    parameters.hostApiSpecificStreamInfo = nullptr;
    return parameters;
}

std::string HostApiName(const PaDeviceInfo& info) {
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info.hostApi);
    return host != nullptr && host->name != nullptr ? host->name : "";
}

// The device that `id` names for a direction, or paNoDevice; the default id names the host's
// default device.
PaDeviceIndex FindIndex(const SoundDeviceId& id, bool output) {
    // A named device must match both name and host API and have channels in the direction; the
    // first such index is returned.
    if (id.IsDefault()) {
        return output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
    }
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr || info->name == nullptr) {
            continue;
        }
        const int channels = output ? info->maxOutputChannels : info->maxInputChannels;
        if (channels > 0 && id.name == info->name && id.hostApi == HostApiName(*info)) {
            return i;
        }
    }
    return paNoDevice;
}

// The offered rates at which the device takes 16-bit stereo in one direction.
std::vector<int> StereoRates(PaDeviceIndex index, const PaDeviceInfo& info, bool output) {
    std::vector<int> rates;
    // A device with fewer than two channels in the direction offers no rate, even if it would take
    // mono.
    if ((output ? info.maxOutputChannels : info.maxInputChannels) < 2) {
        return rates;
    }
    const PaStreamParameters parameters = StereoParameters(index, info, output, 2);
    // Each offered rate is probed separately, and only an answer of paFormatIsSupported keeps it.
    for (const int rate : OFFERED_SAMPLE_RATES) {
        const PaError answer = output ? Pa_IsFormatSupported(nullptr, &parameters, rate)
                                      : Pa_IsFormatSupported(&parameters, nullptr, rate);
        if (answer == paFormatIsSupported) {
            rates.push_back(rate);
        }
    }
    return rates;
}

}  // namespace

// One open PortAudio stream, playing or recording.
struct PortAudioWaveSystem::Device {
    Device(PortAudioWaveSystem& system, WaveDirection kind, WaveDevice handle,
           WaveCallback callback, std::uint32_t bytesPerFrame)
        : owner(system),
          direction(kind),
          frameBytes(bytesPerFrame),
          channel(handle, callback, bytesPerFrame) {}

    // PortAudio's callback: copies and signals only. PortAudio's thread.
    static int StreamCallback(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* /*time*/,
                              PaStreamCallbackFlags status, void* userData) {
        Device& d = *static_cast<Device*>(userData);
        if (d.direction == WaveDirection::Output) {
            auto* out = static_cast<std::int16_t*>(output);
            const std::size_t copied = d.channel.Play(out, frames);
            if (copied < frames) {
                std::memset(reinterpret_cast<unsigned char*>(out) + copied * d.frameBytes, 0,
                            (frames - copied) * d.frameBytes);
            }
            if (copied < frames || (status & paOutputUnderflow) != 0) {
                d.owner.CountOutputUnderflow();
            }
        } else {
            const std::size_t stored =
                d.channel.Record(static_cast<const std::int16_t*>(input), frames);
            if (stored < frames || (status & paInputOverflow) != 0) {
                d.owner.CountInputOverflow();
            }
        }
        return paContinue;
    }

    PortAudioWaveSystem& owner;
    const WaveDirection direction;
    const std::uint32_t frameBytes;
    WaveChannel channel;
    PaStream* stream = nullptr;
    std::atomic<bool> startOnQueue{false};  // output: the first queued buffer starts the stream
    bool running = false;                   // control thread only
    // An abort that did not finish in time: the device is left open with its buffers, and
    // PortAudio's callback no longer touches them. Control thread only.
    std::optional<StreamAbort> hungAbort;
};

PortAudioWaveSystem::PortAudioWaveSystem() {
    QuietSoundLibraries();
    // Held across Pa_Initialize, so its allocations are excluded from leak checking.
    const ForeignAllocations foreign;
    initialised_ = Pa_Initialize() == paNoError;
}

PortAudioWaveSystem::~PortAudioWaveSystem() {
    bool anyHung = false;
    for (std::unique_ptr<Device>& d : devices_) {
        if (d == nullptr) {
            continue;
        }
        // A hung device gets one more wait, a running one is aborted now, and one that never ran
        // needs no abort.
        const bool stopped = d->hungAbort.has_value()
                                 ? d->hungAbort->Stopped(STOP_LIMIT)
                                 : !d->running || StreamAbort(d->stream).Stopped(STOP_LIMIT);
        if (!stopped) {
            // PortAudio may still call in: the device outlives us, and PortAudio stays up.
            d->channel.Abandon();
            d->channel.StopDelivery();
            // Released without being deleted, so the Device and its channel stay valid for a
            // PortAudio callback that may still come.
            static_cast<void>(d.release());
            anyHung = true;
            continue;
        }
        if (!d->hungAbort.has_value()) {
            d->channel.GiveBackAll();  // a hung device's buffers may be gone already
        }
        Pa_CloseStream(d->stream);
        d->channel.StopDelivery();
        d.reset();
    }
    // Skipped when any device hung, since its stream may still be running inside PortAudio.
    if (initialised_ && !anyHung) {
        const ForeignAllocations foreign;
        Pa_Terminate();
    }
}

PortAudioWaveSystem::Device* PortAudioWaveSystem::Find(WaveDevice device) const {
    if (device == NO_WAVE_DEVICE || device > MAX_DEVICES) {
        return nullptr;
    }
    // Open hands out slot + 1, so handle h lives in slot h − 1.
    return devices_[device - 1].get();
}

int PortAudioWaveSystem::Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
                              WaveCallback callback) {
    if (!initialised_) {
        return WAVE_ERR_NO_DEVICE;
    }
    // Only 16-bit PCM with two bytes per channel a frame is taken: stereo needs a block align of
    // 4.
    if (format.formatTag != WAVE_FORMAT_PCM || format.bitsPerSample != 16 || format.channels == 0 ||
        format.blockAlign != format.channels * 2 || format.samplesPerSecond == 0) {
        return WAVE_ERR_BAD_FORMAT;
    }
    std::size_t slot = 0;
    // The first empty slot is reused, so a closed device's handle can be handed out again.
    while (slot < MAX_DEVICES && devices_[slot] != nullptr) {
        ++slot;
    }
    if (slot == MAX_DEVICES) {
        return WAVE_ERR_IN_USE;
    }
    const bool output = direction == WaveDirection::Output;
    const PaDeviceIndex index = FindIndex(OpenOptions().device, output);
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (info == nullptr) {
        return WAVE_ERR_NO_DEVICE;
    }
    const PaStreamParameters parameters = StereoParameters(index, *info, output, format.channels);
    // A framesPerCallback of 0 selects FRAMES_PER_BUFFER; the level monitor asks for 2048.
    const unsigned long framesPerBuffer =
        OpenOptions().framesPerCallback != 0 ? OpenOptions().framesPerCallback : FRAMES_PER_BUFFER;

    const auto handle = static_cast<WaveDevice>(slot + 1);
    // Built before Pa_OpenStream because its address is the callback's user data; if the open
    // fails, the unique_ptr frees it.
    auto d = std::make_unique<Device>(*this, direction, handle, callback, format.blockAlign);
    const PaError opened = Pa_OpenStream(
        &d->stream, output ? nullptr : &parameters, output ? &parameters : nullptr,
        format.samplesPerSecond, framesPerBuffer, paClipOff, &Device::StreamCallback, d.get());
    if (opened != paNoError) {
        return WAVE_ERR_NO_DEVICE;
    }
    // Only an output waits for its first queued buffer to start.
    d->startOnQueue.store(output);
    d->channel.StartDelivery();
    devices_[slot] = std::move(d);
    *device = handle;
    return WAVE_OK;
}

bool PortAudioWaveSystem::AnyOpen() const {
    for (const std::unique_ptr<Device>& d : devices_) {
        if (d != nullptr) {
            return true;
        }
    }
    return false;
}

std::vector<SoundDevice> PortAudioWaveSystem::Devices() {
    // While any stream is open, probing is skipped and the last list is returned, which is empty
    // if no listing has yet run.
    if (!initialised_ || AnyOpen()) {
        return initialised_ ? lastDevices_ : std::vector<SoundDevice>{};
    }
    const ForeignAllocations foreign;  // probing opens the devices through the host's plugins
    const SilencedStderr quiet;
    std::vector<SoundDevice> devices;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    const PaDeviceIndex defaultOutput = Pa_GetDefaultOutputDevice();
    const PaDeviceIndex defaultInput = Pa_GetDefaultInputDevice();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr || info->name == nullptr) {
            continue;
        }
        SoundDevice d;
        d.id = {HostApiName(*info), info->name};
        d.inputChannels = info->maxInputChannels;
        d.outputChannels = info->maxOutputChannels;
        d.outputRates = StereoRates(i, *info, true);
        d.inputRates = StereoRates(i, *info, false);
        d.defaultOutput = i == defaultOutput;
        d.defaultInput = i == defaultInput;
        // Devices that serve neither direction are left out.
        if (d.Serves(WaveDirection::Output) || d.Serves(WaveDirection::Input)) {
            devices.push_back(std::move(d));
        }
    }
    lastDevices_ = devices;
    return devices;
}

int PortAudioWaveSystem::StartStream(Device& d) {
    // Starting a running stream does nothing.
    if (!d.running) {
        if (Pa_StartStream(d.stream) != paNoError) {
            return WAVE_ERR_FAILED;
        }
        d.running = true;
    }
    return WAVE_OK;
}

int PortAudioWaveSystem::Queue(WaveDevice device, WaveBuffer* buffer) {
    Device* d = Find(device);
    if (d == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    const int queued = d->channel.Queue(buffer);
    // The exchange clears the flag, so only the first successful queue on an output starts its
    // stream; a failed queue leaves the flag set.
    if (queued != WAVE_OK || !d->startOnQueue.exchange(false)) {
        return queued;
    }
    return StartStream(*d);
}

int PortAudioWaveSystem::Start(WaveDevice device) {
    Device* d = Find(device);
    if (d == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    // An output's Start succeeds without starting anything; its first queued buffer does that.
    return d->direction == WaveDirection::Input ? StartStream(*d) : WAVE_OK;
}

int PortAudioWaveSystem::Reset(WaveDevice device) {
    Device* d = Find(device);
    if (d == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    // A device whose abort hung cannot be reset, and its channel is already abandoned.
    if (d->hungAbort.has_value()) {
        return WAVE_ERR_FAILED;
    }
    d->startOnQueue.store(false);
    if (d->running) {
        // The abort runs on another thread, so a sound server that stops answering costs this call
        // at most STOP_LIMIT.
        StreamAbort abort(d->stream);
        if (!abort.Stopped(STOP_LIMIT)) {
            d->channel.Abandon();
            d->hungAbort.emplace(std::move(abort));
            return WAVE_ERR_FAILED;
        }
        d->running = false;
    }
    // Reached only once the stream has stopped or never ran.
    d->channel.GiveBackAll();
    return WAVE_OK;
}

int PortAudioWaveSystem::Close(WaveDevice device) {
    Device* d = Find(device);
    if (d == nullptr) {
        return WAVE_ERR_BAD_DEVICE;
    }
    if (d->hungAbort.has_value()) {
        return WAVE_ERR_FAILED;
    }
    // A close with buffers still queued fails, so callers reset first.
    if (d->channel.HasQueued()) {
        return WAVE_ERR_STILL_QUEUED;
    }
    const PaError closed = Pa_CloseStream(d->stream);
    d->channel.StopDelivery();
    // The slot is emptied even when Pa_CloseStream fails, so the handle is gone either way.
    devices_[device - 1].reset();
    return closed == paNoError ? WAVE_OK : WAVE_ERR_FAILED;
}
