#pragma once

#include <cstddef>
#include <streambuf>
#include <utility>
#include <vector>

#include "sim/device_under_test.h"
#include "sim/virtual_sound_card.h"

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
