#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>

#include "audio/wave_system.h"

// The buffers queued on one open device, and the thread of ours that gives each finished
// buffer back through the completion callback, in the order queued. The device side (a
// real-time thread) copies frames in or out with Play or Record: no lock, no allocation; it
// only signals the delivery thread.
class WaveChannel {
  public:
    // A channel of `frameBytes`-byte frames whose callback names `device`. Control thread.
    WaveChannel(WaveDevice device, WaveCallback callback, std::uint32_t frameBytes);
    // Ends the delivery thread. Control thread.
    ~WaveChannel();

    WaveChannel(const WaveChannel&) = delete;
    WaveChannel& operator=(const WaveChannel&) = delete;

    // Starts the delivery thread, which sends the Open message first. Control thread.
    void StartDelivery();

    // Appends a prepared buffer. Control thread or the delivery thread.
    int Queue(WaveBuffer* buffer);

    // Copies up to `frames` frames from the queued buffers into `out`, giving back every
    // buffer it empties; returns the frames copied. Device thread.
    std::size_t Play(std::int16_t* out, std::size_t frames);

    // Copies up to `frames` frames from `in` into the queued buffers, giving back every buffer
    // it fills; returns the frames stored. Device thread.
    std::size_t Record(const std::int16_t* in, std::size_t frames);

    // Once the device side has stopped for good: refuses further buffers, gives back every
    // queued one and waits until the callback has seen them all. Control thread.
    void GiveBackAll();

    // Waits until every buffer the device finished has been called back. Any thread but the
    // delivery thread.
    void WaitDelivered();

    // Makes Play and Record do nothing from now on, for a device that could not be stopped and
    // may still call in after its buffers are gone. Control thread.
    void Abandon();

    // True while buffers are queued and not yet called back. Control thread.
    bool HasQueued() const;

    // Sends the Close message and ends the delivery thread. Control thread.
    void StopDelivery();

  private:
    static constexpr std::uint32_t CAPACITY = 64;  // a power of two: counters may wrap

    std::size_t FramesIn(const WaveBuffer* buffer) const;
    void FinishHead(std::uint32_t& head);
    void Deliver();

    const WaveDevice device_;
    const WaveCallback callback_;
    const std::uint32_t frameBytes_;

    std::array<WaveBuffer*, CAPACITY> slots_{};
    std::mutex queueLock_;   // serialises producers of queuedEnd_; the device side never takes it
    bool accepting_ = true;  // guarded by queueLock_
    std::atomic<std::uint32_t> queuedEnd_{0};  // buffers ever queued
    std::atomic<std::uint32_t> deviceEnd_{0};  // buffers the device has finished
    std::atomic<std::uint32_t> delivered_{0};  // buffers called back
    std::size_t position_ = 0;                 // frames done in the head buffer; device side only

    std::atomic<bool> abandoned_{false};
    std::counting_semaphore<> finished_{0};
    std::atomic<bool> stopping_{false};
    std::thread delivery_;
};
