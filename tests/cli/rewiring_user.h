#pragma once

#include <cstddef>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "audio/virtual_wave_system.h"
#include "cli/cli_error.h"
#include "cli/command_io.h"
#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"
#include "tests/cli/cli_test_support.h"

// A user at the keyboard, as qx-cli's standard input: before each Enter the modelled card's
// leads are rewired for the next stage, then the stream ends.
class RewiringUser : public std::streambuf {
  public:
    RewiringUser(VirtualSoundCard& card, std::vector<DeviceUnderTest> leads)
        : card_(card), leads_(std::move(leads)) {}

  protected:
    int_type underflow() override {
        if (next_ == leads_.size()) {
            return traits_type::eof();
        }
        card_.SetDevice(leads_[next_++]);
        setg(&enter_, &enter_, &enter_ + 1);
        return traits_type::to_int_type(enter_);
    }

  private:
    VirtualSoundCard& card_;
    std::vector<DeviceUnderTest> leads_;
    std::size_t next_ = 0;
    char enter_ = '\n';
};

// A live qx-cli command, run on the modelled card as its wave system.
using CardCommand = int (*)(WaveSystem*, const std::vector<std::string>&, CommandIo&);

// Runs `command` on a fresh modelled card with R serial 10 ohm at `sampleRate` with `faults`,
// a user rewiring the leads as listed before each stage; a CliError becomes its exit code and
// message.
inline CliRun OnModelledCard(CardCommand command, std::vector<DeviceUnderTest> leads,
                             const std::vector<std::string>& args, int sampleRate,
                             const CardImperfections& faults) {
    VirtualSoundCard card(10.0, sampleRate, faults);
    VirtualWaveSystem system(card, false);
    RewiringUser user(card, std::move(leads));
    std::istream keyboard(&user);
    std::ostringstream out, err;
    CommandIo io{keyboard, out, err};
    CliRun run;
    try {
        run.exitCode = command(&system, args, io);
    } catch (const CliError& e) {
        run.exitCode = e.ExitCode();
        err << e.what();
    }
    run.out = out.str();
    run.err = err.str();
    return run;
}

// `args` with `more` after them.
inline std::vector<std::string> With(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}
