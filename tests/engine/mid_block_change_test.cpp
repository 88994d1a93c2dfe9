// Mode, channel swap and block size stored in the middle of a block change nothing in that
// block. The block lies in memory whose second part is protected: the handler's first access
// there faults, the fault handler stores the new values (as the dialog thread could at that
// moment) and unprotects the memory, and the access goes on. The result must equal that of an
// undisturbed block.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/engine/engine_test_support.h"

namespace {

using qx_test::BLOCK_VALUES;
using qx_test::EngineTest;
using qx_test::FRAMES;
using qx_test::SAMPLE_RATE;

// What the "other thread" stores when the block's second part is first touched.
struct MidBlockStore {
    MeasureMode mode;
    int reverse;
    std::int32_t blockSampleCount;
};

// Shared between TrappedBlock, which fills it in Arm and clears begin on destruction, and OnFault,
// which can reach it only through this global because a signal handler takes no user argument.
struct TrapRegion {
    char* begin = nullptr;
    std::size_t length = 0;
    MidBlockStore store{};
    // volatile sig_atomic_t, so the write made inside the handler is read back by Fired() once the
    // interrupted access has resumed.
    volatile sig_atomic_t fired = 0;
};

// There is one trap for the whole process, so only one TrappedBlock may be armed at a time: Arm
// overwrites whatever an earlier one set.
TrapRegion trap;

// Returning from a SIGSEGV handler reruns the faulting access, so the region is unprotected first
// and that rerun succeeds. The whole region is unprotected, so later touches of the second part no
// longer fault and the values are stored once per Arm.
void OnFault(int, siginfo_t* info, void*) {
    char* address = static_cast<char*>(info->si_addr);
    // A null begin (never armed, or already destroyed) or an address outside the region goes on to
    // the default action below.
    if (trap.begin != nullptr && address >= trap.begin && address < trap.begin + trap.length) {
        mprotect(trap.begin, trap.length, PROT_READ | PROT_WRITE);
        SetMode(trap.store.mode);
        SetReverseInput(trap.store.reverse);
        measurementState.blockSampleCount.store(trap.store.blockSampleCount);
        trap.fired = 1;
        return;
    }
    // With the default disposition back, the rerun of the access faults again and ends the process
    // instead of looping in this handler.
    signal(SIGSEGV, SIG_DFL);  // a real fault: return and crash on it
}

// One block of page-aligned memory; Arm() protects it from the page at frame 8192 on.
class TrappedBlock {
  public:
    TrappedBlock() {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Whole pages, since mmap and mprotect work on pages. For example, 10000 bytes of samples
        // with 4096-byte pages gives (10000 + 4095) / 4096 * 4096 = 12288.
        size_ = (BLOCK_VALUES * sizeof(std::int16_t) + page - 1) / page * page;
        void* memory =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        base_ = static_cast<char*>(memory);
        // Byte offset of half the frames of two-channel 16-bit samples, rounded up to a page
        // boundary because mprotect needs an aligned start. Everything from here to size_ is what
        // Arm protects.
        trapOffset_ = (FRAMES / 2 * 2 * sizeof(std::int16_t) + page - 1) / page * page;
        trap.fired = 0;
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        // The handler is in place from construction, before Arm. Until Arm sets trap.begin it is
        // null (or was nulled by the last destructor), so any fault counts as real. The old action
        // is kept in previous_.
        sigaction(SIGSEGV, &action, &previous_);
    }
    // begin is nulled before the handler is removed and the memory unmapped, so no later fault can
    // be taken for a trap hit. munmap drops the mapping whether or not it is still protected.
    ~TrappedBlock() {
        trap.begin = nullptr;
        sigaction(SIGSEGV, &previous_, nullptr);
        if (base_ != nullptr) {
            munmap(base_, size_);
        }
    }
    TrappedBlock(const TrappedBlock&) = delete;
    TrappedBlock& operator=(const TrappedBlock&) = delete;

    std::int16_t* data() { return reinterpret_cast<std::int16_t*>(base_); }

    // The range is set before mprotect, so a fault arriving right after protection already finds
    // it.
    void Arm(const MidBlockStore& store) {
        trap.store = store;
        trap.fired = 0;
        trap.begin = base_ + trapOffset_;
        trap.length = size_ - trapOffset_;
        mprotect(trap.begin, trap.length, PROT_NONE);
    }
    bool Fired() const { return trap.fired != 0; }

  private:
    char* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t trapOffset_ = 0;
    struct sigaction previous_ {};
};

// Everything a block can change, as one list of numbers.
std::vector<double> Snapshot(const DisplayValues& display) {
    // 21 named values followed by the 12 history values below, 33 in all. The tests compare these
    // vectors with exact double equality, so a single differing bit fails.
    const MeasurementState& s = measurementState;
    std::vector<double> all = {s.gain1,
                               s.gain2,
                               s.leak1,
                               s.leak2,
                               s.openLevel1,
                               s.openLevel2,
                               s.shortLevel1,
                               s.shortLevel2,
                               s.errValue,
                               s.driveLevel1,
                               s.dutLevel1,
                               s.senseLevel1,
                               s.driveLevel2,
                               s.dutLevel2,
                               s.senseLevel2,
                               display.resistance,
                               display.inductance,
                               display.capacitance,
                               display.errValue,
                               generatorState.phase1,
                               generatorState.phase2};
    for (int age = 0; age < 3; ++age) {
        for (int tone = 0; tone < 2; ++tone) {
            all.push_back(signalMath.driveHistory[age][tone]);
            all.push_back(signalMath.senseHistory[age][tone]);
        }
    }
    return all;
}

class MidBlockChange : public EngineTest {
  protected:
    // Two blocks under `mode`, then a third in trapped memory; `store` armed or not.
    std::vector<double> AnalyseThirdBlock(MeasureMode mode, const MidBlockStore* store) {
        // The fixture's SetUp runs again at each call, so the undisturbed and the disturbed pass
        // start from the same reset.
        SetUp();
        Start(mode);
        measurementState.openLevel1 = measurementState.openLevel2 = 1.0;
        // Two ordinary blocks come first, so the third is processed on top of the state they
        // leave, as in a running measurement.
        for (int i = 0; i < 2; ++i) {
            qx_test::Block block = qx_test::RlDeviceBlock(i);
            ProcessInputBlock(block.data());
        }
        // Declared after the ordinary blocks, so only the third block lies in trapped memory. Its
        // destructor restores the old SIGSEGV action when the function returns.
        TrappedBlock memory;
        const qx_test::Block third = qx_test::RlDeviceBlock(2);
        // The copy is made before Arm, because writing the second part after protection would set
        // off the trap during the copy instead of during ProcessInputBlock.
        std::memcpy(memory.data(), third.data(), third.size() * sizeof(std::int16_t));
        if (store != nullptr) {
            memory.Arm(*store);
        }
        ProcessInputBlock(memory.data());
        // The trap must fire exactly when armed, which shows the block's second part really was
        // read inside ProcessInputBlock.
        EXPECT_EQ(memory.Fired(), store != nullptr);
        return Snapshot(display);
    }
};

TEST_F(MidBlockChange, AnalysisUsesTheValuesLoadedAtTheStart) {
    struct Case {
        const char* name;
        MeasureMode mode;
        MidBlockStore store;
    };
    // Each case moves between a calibration mode and a measuring mode, in both directions, and
    // also stores a channel swap and a block size.
    const Case cases[] = {
        {"open calibration, then second method", MODE_CAL_OPEN, {MODE_MEASURE_2, 1, 2}},
        {"short calibration, then first method", MODE_CAL_SHORT, {MODE_MEASURE_1, 1, 0}},
        {"first method, then short calibration", MODE_MEASURE_1, {MODE_CAL_SHORT, 1, 2}},
        {"second method, then open calibration", MODE_MEASURE_2, {MODE_CAL_OPEN, 1, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> undisturbed = AnalyseThirdBlock(c.mode, nullptr);
        const std::vector<double> disturbed = AnalyseThirdBlock(c.mode, &c.store);
        EXPECT_EQ(disturbed, undisturbed) << c.name;
        // The stored mode must still be current after the block, so the block neither undid the
        // store nor rewrote the mode at its end.
        EXPECT_EQ(measurementState.mode.load(), c.store.mode) << c.name;
    }
}

TEST_F(MidBlockChange, GeneratorUsesTheBlockSizeLoadedAtTheStart) {
    // One pass of the generator: reset, tones at 100 and 500 Hz, then one output block written
    // into trapped memory, armed only when disturb is true.
    const auto fill = [&](bool disturb) {
        SetUp();
        measurementState.firstFrequency = 100.0;
        measurementState.secondFrequency = 500.0;
        PrepareGenerator(SAMPLE_RATE);
        TrappedBlock memory;
        if (disturb) {
            memory.Arm({MODE_NONE, 0, 2});
        }
        FillOutputBlock(memory.data());
        EXPECT_EQ(memory.Fired(), disturb);
        // The samples are copied out before memory goes out of scope and is unmapped at the end of
        // the lambda.
        return std::make_pair(qx_test::Block(memory.data(), memory.data() + BLOCK_VALUES),
                              Snapshot(display));
    };
    const auto undisturbed = fill(false);
    const auto disturbed = fill(true);
    EXPECT_EQ(disturbed.first, undisturbed.first);
    EXPECT_EQ(disturbed.second, undisturbed.second);
}

}  // namespace
