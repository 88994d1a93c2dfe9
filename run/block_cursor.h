#pragma once

#include <cstdint>

#include "run/block_record.h"

class MeasurementRun;

// One listener's place in a run's records: takes them in order, and passes over (counting them
// as missed) those overwritten before the listener came to them. Each listener keeps its own;
// the run never waits for any of them.
class BlockCursor {
  public:
    // Starts at the next record the run will publish. The listener's thread.
    explicit BlockCursor(const MeasurementRun& run);

    // Copies the next record into `record`; false when none waits. The listener's thread.
    bool Next(BlockRecord& record);

    // Goes on from record `index`; the records before it are passed over, not missed. The
    // listener's thread.
    void SkipTo(std::uint64_t index);

    // The index of the record Next takes next. The listener's thread.
    std::uint64_t Position() const { return next_; }
    // Records overwritten before Next came to them. The listener's thread.
    std::uint64_t Missed() const { return missed_; }

  private:
    const MeasurementRun& run_;
    std::uint64_t next_ = 0;
    std::uint64_t missed_ = 0;
};
