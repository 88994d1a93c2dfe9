/*
 * Keeps a ring of up to 64 buffers tracked by three ever-growing counters: Queue advances
 * queuedEnd_, Play or Record advances deviceEnd_ as each head buffer is finished, and the delivery
 * thread advances delivered_ as it calls each one back. Every finished buffer posts finished_,
 * which wakes the delivery thread to call back all buffers up to deviceEnd_. A slot is free again
 * only once delivered_ has passed it.
 */
#include "audio/wave_channel.h"

#include <algorithm>
#include <cstring>

WaveChannel::WaveChannel(WaveDevice device, WaveCallback callback, std::uint32_t frameBytes)
    : device_(device), callback_(callback), frameBytes_(frameBytes) {}

WaveChannel::~WaveChannel() {
    StopDelivery();
}

void WaveChannel::StartDelivery() {
    // A second call while the thread runs does nothing.
    if (!delivery_.joinable()) {
        stopping_.store(false);
        delivery_ = std::thread([this] {
            callback_(device_, WaveMessage::Open, nullptr);
            while (!stopping_.load(std::memory_order_acquire)) {
                // One post per finished buffer; Deliver drains all of them, so later wakes may
                // find nothing new.
                finished_.acquire();
                Deliver();
            }
            // Buffers finished before StopDelivery set stopping_ are still called back before
            // Close.
            Deliver();
            callback_(device_, WaveMessage::Close, nullptr);
        });
    }
}

int WaveChannel::Queue(WaveBuffer* buffer) {
    if (buffer == nullptr) {
        return WAVE_ERR_FAILED;
    }
    if ((buffer->flags & WAVE_BUFFER_PREPARED) == 0) {
        return WAVE_ERR_NOT_PREPARED;
    }
    if ((buffer->flags & WAVE_BUFFER_QUEUED) != 0) {
        return WAVE_ERR_STILL_QUEUED;
    }
    std::lock_guard<std::mutex> guard(queueLock_);
    if (!accepting_) {
        return WAVE_ERR_STOPPED;
    }
    const std::uint32_t end = queuedEnd_.load(std::memory_order_relaxed);
    // Counts buffers not yet called back; unsigned subtraction stays right after the counters
    // wrap, and 2^32 is a multiple of CAPACITY.
    if (end - delivered_.load(std::memory_order_acquire) >= CAPACITY) {
        return WAVE_ERR_QUEUE_FULL;
    }
    buffer->flags = (buffer->flags & ~WAVE_BUFFER_DONE) | WAVE_BUFFER_QUEUED;
    buffer->bytesDone = 0;
    // The slot is written before the release store publishes it, so the device side's acquire load
    // sees the pointer.
    slots_[end % CAPACITY] = buffer;
    queuedEnd_.store(end + 1, std::memory_order_release);
    return WAVE_OK;
}

std::size_t WaveChannel::FramesIn(const WaveBuffer* buffer) const {
    return frameBytes_ == 0 ? 0 : buffer->bufferBytes / frameBytes_;
}

void WaveChannel::FinishHead(std::uint32_t& head) {
    WaveBuffer* buffer = slots_[head % CAPACITY];
    buffer->bytesDone = static_cast<std::uint32_t>(position_ * frameBytes_);
    position_ = 0;
    ++head;
    // The release store makes bytesDone and the copied frames visible to the delivery thread
    // before it reads this count.
    deviceEnd_.store(head, std::memory_order_release);
    finished_.release();
}

std::size_t WaveChannel::Play(std::int16_t* out, std::size_t frames) {
    if (abandoned_.load(std::memory_order_acquire)) {
        return 0;
    }
    std::uint32_t head = deviceEnd_.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < frames && head != queuedEnd_.load(std::memory_order_acquire)) {
        const WaveBuffer* buffer = slots_[head % CAPACITY];
        const std::size_t n = std::min(frames - done, FramesIn(buffer) - position_);
        std::memcpy(reinterpret_cast<unsigned char*>(out) + done * frameBytes_,
                    reinterpret_cast<const unsigned char*>(buffer->data) + position_ * frameBytes_,
                    n * frameBytes_);
        position_ += n;
        done += n;
        // A buffer shorter than one frame holds no frames, so it is finished at once with
        // bytesDone 0.
        if (position_ >= FramesIn(buffer)) {
            FinishHead(head);
        }
    }
    return done;
}

std::size_t WaveChannel::Record(const std::int16_t* in, std::size_t frames) {
    if (abandoned_.load(std::memory_order_acquire)) {
        return 0;
    }
    std::uint32_t head = deviceEnd_.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < frames && head != queuedEnd_.load(std::memory_order_acquire)) {
        WaveBuffer* buffer = slots_[head % CAPACITY];
        const std::size_t n = std::min(frames - done, FramesIn(buffer) - position_);
        std::memcpy(reinterpret_cast<unsigned char*>(buffer->data) + position_ * frameBytes_,
                    reinterpret_cast<const unsigned char*>(in) + done * frameBytes_,
                    n * frameBytes_);
        position_ += n;
        done += n;
        if (position_ >= FramesIn(buffer)) {
            FinishHead(head);
        }
    }
    return done;
}

void WaveChannel::GiveBackAll() {
    std::uint32_t end = 0;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // Refusing under queueLock_ means no Queue can add a buffer past the end read here.
        accepting_ = false;
        end = queuedEnd_.load(std::memory_order_relaxed);
    }
    std::uint32_t head = deviceEnd_.load(std::memory_order_relaxed);
    // Runs on the control thread but moves position_ and deviceEnd_, so it needs the device side
    // stopped.
    while (head != end) {
        FinishHead(head);  // the first keeps the frames done so far, the others none
    }
    WaitDelivered();
}

void WaveChannel::WaitDelivered() {
    const std::uint32_t end = deviceEnd_.load(std::memory_order_acquire);
    std::uint32_t seen = delivered_.load(std::memory_order_acquire);
    // Without a delivery thread nobody advances delivered_, so it stops waiting rather than block
    // forever.
    while (seen != end && delivery_.joinable()) {
        delivered_.wait(seen, std::memory_order_acquire);
        seen = delivered_.load(std::memory_order_acquire);
    }
}

void WaveChannel::Abandon() {
    abandoned_.store(true, std::memory_order_release);
}

bool WaveChannel::HasQueued() const {
    return queuedEnd_.load(std::memory_order_acquire) != delivered_.load(std::memory_order_acquire);
}

void WaveChannel::StopDelivery() {
    if (delivery_.joinable()) {
        stopping_.store(true, std::memory_order_release);
        // Wakes the thread even when no buffer has finished, so it can see stopping_.
        finished_.release();
        delivery_.join();
    }
}

void WaveChannel::Deliver() {
    const std::uint32_t end = deviceEnd_.load(std::memory_order_acquire);
    std::uint32_t next = delivered_.load(std::memory_order_relaxed);
    while (next != end) {
        WaveBuffer* buffer = slots_[next % CAPACITY];
        // Flags change before the callback, so it may queue the same buffer again; delivered_
        // moves only after it returns, so the slot stays taken until then.
        buffer->flags = (buffer->flags & ~WAVE_BUFFER_QUEUED) | WAVE_BUFFER_DONE;
        callback_(device_, WaveMessage::Done, buffer);
        ++next;
        delivered_.store(next, std::memory_order_release);
        delivered_.notify_all();
    }
}
