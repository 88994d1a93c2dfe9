// The engine seat: one holder at a time, and the stream's blocks handed to whoever holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/measurement_state.h"
#include "run/engine_seat.h"
#include "run/measurement_run.h"
#include "tests/support/counting_seat_holder.h"

namespace {

using qx_test::CountingSeatHolder;

TEST(EngineSeat, HoldsOneHolderAndHandsTheBlocksToItAlone) {
    EngineSeat seat;
    CountingSeatHolder first, second;
    first.marker = 1;
    second.marker = 2;
    std::int16_t block[4] = {};

    seat.InputBlock(block);  // nobody holds it: the block goes nowhere
    seat.OutputBlock(block);
    EXPECT_FALSE(seat.Taken());
    EXPECT_EQ(block[0], 0);

    ASSERT_TRUE(seat.Claim(&first));
    EXPECT_TRUE(seat.Claim(&first));  // a holder may claim again
    EXPECT_FALSE(seat.Claim(&second));
    seat.Release(&second);  // not the holder: nothing changes
    EXPECT_TRUE(seat.HeldBy(&first));
    seat.InputBlock(block);
    seat.OutputBlock(block);
    EXPECT_EQ(first.inputBlocks, 1);
    EXPECT_EQ(first.outputBlocks, 1);
    EXPECT_EQ(block[0], 1);

    // The hand-over: once the first gives the seat up, the next block goes to the second.
    seat.Release(&first);
    EXPECT_FALSE(seat.Taken());
    ASSERT_TRUE(seat.Claim(&second));
    seat.InputBlock(block);
    seat.OutputBlock(block);
    EXPECT_EQ(first.inputBlocks, 1);
    EXPECT_EQ(second.inputBlocks, 1);
    EXPECT_EQ(second.outputBlocks, 1);
    EXPECT_EQ(block[0], 2);
    seat.Release(&second);
}

// A measurement run holds the process's seat from its start to its stop: the stream's handlers
// reach it meanwhile, and another holder only after the stop.
TEST(EngineSeat, PassesFromAMeasurementRunToTheNextHolderAtStop) {
    ResetMeasurementState();
    {
        EngineSeat& seat = EngineSeat::Process();
        ASSERT_FALSE(seat.Taken());
        MeasurementRun run;
        CountingSeatHolder other;
        ASSERT_EQ(run.StartOffline({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Started);
        std::vector<std::int16_t> block(static_cast<std::size_t>(run.Format().BlockSampleCount()));

        EXPECT_FALSE(seat.Claim(&other));
        EngineSeat::RouteInput(block.data());
        EngineSeat::RouteOutput(block.data());
        EXPECT_EQ(run.Published(), 1u);  // the captured block was analysed and published
        // The played block holds the test signal.
        EXPECT_TRUE(std::any_of(block.begin(), block.end(), [](std::int16_t v) { return v != 0; }));
        EXPECT_EQ(other.inputBlocks, 0);

        run.Stop();
        ASSERT_TRUE(seat.Claim(&other));
        EXPECT_EQ(run.StartOffline({100.0, 100.0, 500.0, MODE_CAL_OPEN, 0}), StartResult::Busy);
        EngineSeat::RouteInput(block.data());
        EXPECT_EQ(run.Published(), 1u);
        EXPECT_EQ(other.inputBlocks, 1);
        seat.Release(&other);
        EXPECT_FALSE(seat.Taken());
    }
    ResetMeasurementState();
}

}  // namespace
