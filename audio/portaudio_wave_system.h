#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/wave_system.h"

// The host's default playback and capture devices through PortAudio's callback interface. The
// PortAudio callback only copies between PortAudio's buffers and the queued ones and wakes a
// thread of ours, which calls the completion callback.
class PortAudioWaveSystem : public WaveSystem {
  public:
    // Frames PortAudio hands to one callback: one 65 000-byte block of 16-bit stereo.
    static constexpr unsigned long FRAMES_PER_BUFFER = 16250;

    // Initialises PortAudio, with the sound libraries' start-up chatter silenced. Control thread.
    PortAudioWaveSystem();
    // Closes whatever is still open and ends PortAudio. Control thread.
    ~PortAudioWaveSystem() override;

    PortAudioWaveSystem(const PortAudioWaveSystem&) = delete;
    PortAudioWaveSystem& operator=(const PortAudioWaveSystem&) = delete;

    // True when PortAudio initialised; otherwise every Open fails. Any thread.
    bool Initialised() const { return initialised_; }

    // Callbacks in which the input had no queued buffer for captured frames or the host
    // reported an input overflow, since construction. Any thread.
    std::uint64_t InputOverflows() const { return inputOverflows_.load(); }

    // Callbacks in which the output had no queued buffer to play or the host reported an
    // output underflow, since construction. Any thread.
    std::uint64_t OutputUnderflows() const { return outputUnderflows_.load(); }

    int Open(WaveDirection direction, WaveDevice* device, const WaveFormat& format,
             WaveCallback callback) override;
    int Queue(WaveDevice device, WaveBuffer* buffer) override;
    int Start(WaveDevice device) override;
    int Reset(WaveDevice device) override;
    int Close(WaveDevice device) override;

  private:
    struct Device;
    static constexpr std::size_t MAX_DEVICES = 8;

    Device* Find(WaveDevice device) const;
    int StartStream(Device& d);

    bool initialised_ = false;
    // Written only by the control thread, while the slot's delivery thread is not running.
    std::array<std::unique_ptr<Device>, MAX_DEVICES> devices_;
    std::atomic<std::uint64_t> inputOverflows_{0};
    std::atomic<std::uint64_t> outputUnderflows_{0};
};
