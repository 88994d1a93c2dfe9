/*
 * Keeps the process's one seat. Claim and Release change its atomic holder on the control thread,
 * and the route functions only read it from the audio threads to hand each block on.
 */
#include "run/engine_seat.h"

EngineSeat& EngineSeat::Process() {
    static EngineSeat seat;
    return seat;
}

bool EngineSeat::Claim(SeatHolder* holder) {
    SeatHolder* expected = nullptr;
    return holder_.compare_exchange_strong(expected, holder, std::memory_order_acq_rel) ||
           expected == holder;
}

void EngineSeat::Release(const SeatHolder* holder) {
    // The exchange still clears the seat only if no other holder took it after the load.
    SeatHolder* expected = holder_.load(std::memory_order_acquire);
    if (expected == holder) {
        holder_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

void EngineSeat::InputBlock(std::int16_t* block) {
    SeatHolder* holder = holder_.load(std::memory_order_acquire);
    // Without a holder the block goes to no one, and an output block is left unfilled.
    if (holder != nullptr) {
        holder->SeatInputBlock(block);
    }
}

void EngineSeat::OutputBlock(std::int16_t* block) {
    SeatHolder* holder = holder_.load(std::memory_order_acquire);
    if (holder != nullptr) {
        holder->SeatOutputBlock(block);
    }
}

void EngineSeat::RouteInput(std::int16_t* block) {
    Process().InputBlock(block);
}

void EngineSeat::RouteOutput(std::int16_t* block) {
    Process().OutputBlock(block);
}
