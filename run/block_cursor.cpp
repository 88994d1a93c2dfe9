/*
 * Walks one listener through a MeasurementRun's records by index. Each record is read through the
 * run, and records already overwritten are skipped.
 */
#include "run/block_cursor.h"

#include "run/measurement_run.h"

BlockCursor::BlockCursor(const MeasurementRun& run) : run_(run), next_(run.Published()) {}

bool BlockCursor::Next(BlockRecord& record) {
    for (;;) {
        switch (run_.Read(next_, record)) {
            case ReadResult::Ok:
                ++next_;
                return true;
            case ReadResult::NotYet:
                return false;
            case ReadResult::Overwritten:
                break;
        }
        // Jump to the oldest record that can still be held rather than try each lost one.
        const std::uint64_t published = run_.Published();
        const std::uint64_t oldest =
            published > MeasurementRun::RECORDS_KEPT ? published - MeasurementRun::RECORDS_KEPT : 0;
        // When the oldest kept record is not past next_, the cursor still steps one forward, so
        // the loop always moves. Every index it skips is counted as missed.
        const std::uint64_t resume = oldest > next_ ? oldest : next_ + 1;
        missed_ += resume - next_;
        next_ = resume;
    }
}

void BlockCursor::SkipTo(std::uint64_t index) {
    next_ = index;
}
