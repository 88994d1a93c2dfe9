#pragma once

#include <atomic>
#include <cstdint>

// What may hold the engine seat: a measurement run or a sweep. While it holds the seat, the
// stream's blocks are handed to it.
class SeatHolder {
  public:
    // A block the input captured. Input audio thread (the control thread offline): allocates,
    // locks and waits for nothing.
    virtual void SeatInputBlock(std::int16_t* block) = 0;
    // Fills the next block to be played. Output audio thread: the same rules.
    virtual void SeatOutputBlock(std::int16_t* block) = 0;

  protected:
    ~SeatHolder() = default;
};

// The process-wide engine and the duplex stream serve one holder at a time: a measurement run
// or a sweep claims the seat for as long as it is started and releases it once its stream is
// closed. The stream's block handlers are plain functions (RouteInput, RouteOutput), which hand
// each block to the holder of the process's seat; they only load an atomic pointer.
class EngineSeat {
  public:
    EngineSeat() = default;
    EngineSeat(const EngineSeat&) = delete;
    EngineSeat& operator=(const EngineSeat&) = delete;

    // The seat of this process's engine and stream. Any thread.
    static EngineSeat& Process();

    // Takes the seat for `holder`; false when another holder has it (true when `holder`
    // already has it). Control thread.
    bool Claim(SeatHolder* holder);
    // Gives the seat up when `holder` has it; nothing otherwise. Control thread, the holder's
    // stream closed.
    void Release(const SeatHolder* holder);
    // Whether any holder has the seat. Any thread.
    bool Taken() const { return holder_.load(std::memory_order_acquire) != nullptr; }
    // Whether `holder` has the seat. Any thread.
    bool HeldBy(const SeatHolder* holder) const {
        return holder_.load(std::memory_order_acquire) == holder;
    }

    // Hands a captured block to the holder; nothing without one. Input audio thread.
    void InputBlock(std::int16_t* block);
    // Has the holder fill a block to be played; nothing without one. Output audio thread.
    void OutputBlock(std::int16_t* block);

    // The stream's block handlers: InputBlock and OutputBlock of the process's seat. The
    // direction's stream thread.
    static void RouteInput(std::int16_t* block);
    static void RouteOutput(std::int16_t* block);

  private:
    std::atomic<SeatHolder*> holder_{nullptr};
};
