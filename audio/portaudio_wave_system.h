#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/wave_system.h"

// The host's playback and capture devices through PortAudio's callback interface: the default
// ones, or those chosen by host API and name. The PortAudio callback only copies between
// PortAudio's buffers and the queued ones and wakes a thread of ours, which calls the
// completion callback.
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

    // Asks PortAudio, device by device, which offered rates each takes as 16-bit stereo in
    // each direction. While a device of ours is open, the list of the last call instead: a
    // device in use may refuse what it would otherwise take. Control thread.
    std::vector<SoundDevice> Devices() override;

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
    bool AnyOpen() const;

    bool initialised_ = false;
    // Written only by the control thread, while the slot's delivery thread is not running.
    std::array<std::unique_ptr<Device>, MAX_DEVICES> devices_;
    std::vector<SoundDevice> lastDevices_;  // control thread only
};
