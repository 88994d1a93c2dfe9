/*
 * Keeps the process's single engine holder in one atomic pointer, which only compare-exchange
 * changes.
 */
#include "run/engine_claim.h"

#include <atomic>

namespace {

std::atomic<const void*> engineHolder{nullptr};

}  // namespace

bool ClaimEngine(const void* holder) {
    const void* expected = nullptr;
    // A failed exchange leaves the current holder in `expected`, so a repeated claim by the same
    // holder returns true.
    return engineHolder.compare_exchange_strong(expected, holder, std::memory_order_acq_rel) ||
           expected == holder;
}

void ReleaseEngine(const void* holder) {
    const void* expected = holder;
    engineHolder.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

bool EngineClaimed() {
    return engineHolder.load(std::memory_order_acquire) != nullptr;
}
