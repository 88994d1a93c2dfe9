// Looking devices up by what the user types, and a remembered choice checked against the host's
// devices before anything opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/device_match.h"
#include "audio/printable_text.h"
#include "audio/stream_choice.h"
#include "tests/support/named_case.h"
#include "tests/support/sound_devices.h"

namespace {

using qx_test::Device;
using qx_test::PrintTo;

// Rates of the full-rate devices; CD_RATE gives a device that takes only 44100 Hz.
const std::vector<int> ALL_RATES = {44100, 48000, 88200, 96000, 192000};
const std::vector<int> CD_RATE = {44100};

// A host as a desktop shows it: two cards, the sound server's devices, an output-only device.
std::vector<SoundDevice> Host() {
    // Device takes the API, the name, the input rates, the output rates and, with true, the
    // default mark. The ALSA "default" is marked default and records only at 44100 Hz. The OSS
    // device has no input rates, so it only plays.
    return {
        Device("ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)", ALL_RATES, ALL_RATES),
        Device("ALSA", "USB Audio CODEC: Audio (hw:1,0)", {44100, 48000}, {44100, 48000}),
        Device("ALSA", "pulse", ALL_RATES, ALL_RATES),
        Device("ALSA", "default", CD_RATE, {44100, 48000}, true),
        Device("JACK", "default", {48000}, {48000}),
        Device("OSS", "/dev/dsp", {}, CD_RATE),
    };
}

// One MatchDevice case: the direction and typed text, the expected result, the id found (empty
// unless Found), and the labels offered as candidates.
struct MatchCase {
    const char* name;
    WaveDirection direction;
    const char* text;
    MatchResult result;
    SoundDeviceId found;
    std::vector<std::string> candidates;
};

class MatchDeviceTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchDeviceTest, FindsTheOneDeviceOrNamesTheCandidates) {
    const MatchCase& c = GetParam();
    // A fresh Host() for every case, so no case depends on another.
    const DeviceMatch match = MatchDevice(Host(), c.direction, c.text);
    EXPECT_EQ(match.result, c.result);
    EXPECT_EQ(match.id, c.found);
    EXPECT_EQ(match.candidates, c.candidates);
}

// The "API: name" labels of every device with input rates, in Host() order; the OSS device is
// missing because it has none. NoneMatch offers exactly these for an input.
const std::vector<std::string> INPUTS = {"ALSA: HDA Intel PCH: ALC892 Analog (hw:0,0)",
                                         "ALSA: USB Audio CODEC: Audio (hw:1,0)", "ALSA: pulse",
                                         "ALSA: default", "JACK: default"};

// Found always comes with no candidates, and Ambiguous and NoneMatch with an empty id. "HW:"
// matches the two names holding "hw:" regardless of case, and "oss" matches through the API part
// of a label. An empty text matches nothing and offers every input.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchDeviceTest,
    ::testing::Values(
        MatchCase{
            "ExactName", WaveDirection::Output, "pulse", MatchResult::Found, {"ALSA", "pulse"}, {}},
        MatchCase{"ExactLabel",
                  WaveDirection::Output,
                  "JACK: default",
                  MatchResult::Found,
                  {"JACK", "default"},
                  {}},
        // An exact name wins over the devices that merely contain it.
        MatchCase{"ExactNameBeforeParts",
                  WaveDirection::Input,
                  "default",
                  MatchResult::Ambiguous,
                  {},
                  {"ALSA: default", "JACK: default"}},
        MatchCase{"UniquePartIgnoringCase",
                  WaveDirection::Output,
                  "usb audio",
                  MatchResult::Found,
                  {"ALSA", "USB Audio CODEC: Audio (hw:1,0)"},
                  {}},
        MatchCase{"PartOfTheHostApi",
                  WaveDirection::Output,
                  "oss",
                  MatchResult::Found,
                  {"OSS", "/dev/dsp"},
                  {}},
        MatchCase{"AmbiguousPart",
                  WaveDirection::Input,
                  "HW:",
                  MatchResult::Ambiguous,
                  {},
                  {"ALSA: HDA Intel PCH: ALC892 Analog (hw:0,0)",
                   "ALSA: USB Audio CODEC: Audio (hw:1,0)"}},
        // An output-only device is no input; the candidates are the input devices.
        MatchCase{"DeviceOfTheOtherDirection",
                  WaveDirection::Input,
                  "/dev/dsp",
                  MatchResult::NoneMatch,
                  {},
                  INPUTS},
        MatchCase{"Unknown", WaveDirection::Input, "Scarlett", MatchResult::NoneMatch, {}, INPUTS},
        MatchCase{"Empty", WaveDirection::Input, "", MatchResult::NoneMatch, {}, INPUTS}),
    qx_test::CaseName());

// One SettleChoice case: the host's devices, the remembered choice, and the expected status,
// settled choice, notes and refusal. An empty SoundDeviceId stands for the default device.
struct SettleCase {
    const char* name;
    std::vector<SoundDevice> devices;
    StreamChoice wanted;
    ChoiceStatus status;
    StreamChoice settled;
    std::vector<std::string> notes;
    std::string refusal;
};

class SettleChoiceTest : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettleChoiceTest, FallsBackToTheDefaultForAGoneDeviceAndRefusesAnUntakenRate) {
    const SettleCase& c = GetParam();
    // Notes report a replaced device and leave the status Ready. Only a rate the device refuses
    // gives RateRefused, with the choice kept as settled and a refusal naming the rates the device
    // takes.
    const SettledChoice got = SettleChoice(c.devices, c.wanted);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.choice, c.settled);
    EXPECT_EQ(got.notes, c.notes);
    EXPECT_EQ(got.refusal, c.refusal);
}

// USB is in Host() and GONE is not. OSS only plays, so as an input it is treated as gone.
const SoundDeviceId USB{"ALSA", "USB Audio CODEC: Audio (hw:1,0)"};
const SoundDeviceId GONE{"ALSA", "Scarlett 2i2 USB: Audio (hw:2,0)"};
const SoundDeviceId OSS{"OSS", "/dev/dsp"};

INSTANTIATE_TEST_SUITE_P(
    Cases, SettleChoiceTest,
    ::testing::Values(
        SettleCase{"Standard", Host(), {}, ChoiceStatus::Ready, {}, {}, ""},
        SettleCase{"ChosenDevicesAndRate",
                   Host(),
                   {USB, USB, 48000},
                   ChoiceStatus::Ready,
                   {USB, USB, 48000},
                   {},
                   ""},
        SettleCase{"GoneOutput",
                   Host(),
                   {GONE, USB, 44100},
                   ChoiceStatus::Ready,
                   {{}, USB, 44100},
                   {"The output device \"ALSA: Scarlett 2i2 USB: Audio (hw:2,0)\" is not "
                    "available; the default output device is used instead."},
                   ""},
        // A device that plays only is no input, however it is remembered.
        SettleCase{"OutputOnlyDeviceAsInput",
                   Host(),
                   {{}, OSS, 44100},
                   ChoiceStatus::Ready,
                   {},
                   {"The input device \"OSS: /dev/dsp\" is not available; the default input "
                    "device is used instead."},
                   ""},
        SettleCase{"ChosenDeviceRefusesTheRate",
                   Host(),
                   {USB, USB, 96000},
                   ChoiceStatus::RateRefused,
                   {USB, USB, 96000},
                   {},
                   "The output device \"ALSA: USB Audio CODEC: Audio (hw:1,0)\" does not play at "
                   "96000 Hz; it takes 44100, 48000 Hz."},
        // The default that stands in for a gone device is judged by the rate too.
        SettleCase{"DefaultInStandsInAndRefusesTheRate",
                   Host(),
                   {USB, GONE, 48000},
                   ChoiceStatus::RateRefused,
                   {USB, {}, 48000},
                   {"The input device \"ALSA: Scarlett 2i2 USB: Audio (hw:2,0)\" is not "
                    "available; the default input device is used instead."},
                   "The default input device (\"ALSA: default\") does not record at 48000 Hz; "
                   "it takes 44100 Hz."},
        // A remembered name that would break the line or reach the terminal as a sequence.
        SettleCase{"GoneWithControlCharacters",
                   Host(),
                   {{"ALSA", "Evil\nqx-cli: forged\x1b[2J"}, USB, 44100},
                   ChoiceStatus::Ready,
                   {{}, USB, 44100},
                   {"The output device \"ALSA: Evil\\x0aqx-cli: forged\\x1b[2J\" is not "
                    "available; the default output device is used instead."},
                   ""},
        // No device list (no sound system): nothing is judged, the opens fail as they do.
        SettleCase{
            "NoDevicesKnown", {}, {{}, {}, 96000}, ChoiceStatus::Ready, {{}, {}, 96000}, {}, ""}),
    qx_test::CaseName());

// One PrintableText case: the text, the byte limit, and the expected shown text.
struct PrintableCase {
    const char* name;
    std::string text;
    std::size_t maxBytes;
    std::string shown;
};

class PrintableTextTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, EscapesControlCharactersAndElides) {
    const PrintableCase& c = GetParam();
    // Called with the case's limit; every case but the last three stays well under it.
    EXPECT_EQ(PrintableText(c.text, c.maxBytes), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTextTest,
    ::testing::Values(
        PrintableCase{"Plain", "HDA Intel PCH: ALC892 Analog (hw:0,0)", 120,
                      "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
        PrintableCase{"Accented", "Carte son \xc3\xa9tendue", 120, "Carte son \xc3\xa9tendue"},
        PrintableCase{"LineBreaks", "a\nb\r\tc", 120, "a\\x0ab\\x0d\\x09c"},
        PrintableCase{"EscapeSequence", "\x1b]0;title\x07\x7f", 120, "\\x1b]0;title\\x07\\x7f"},
        PrintableCase{"EightBitIntroducer",
                      "a\xc2\x9b"
                      "31m",
                      120, "a\\u009b31m"},
        PrintableCase{"NoBreakSpaceKept",
                      "a\xc2\xa0"
                      "b",
                      120,
                      "a\xc2\xa0"
                      "b"},
        PrintableCase{"Long", std::string(1000, 'x'), 10, "xxxxxxxxxx... (1000 bytes)"},
        PrintableCase{"LongCutOnACharacter", "abcdefghi\xc3\xa9zzz", 10,
                      "abcdefghi\xc3\xa9... (14 bytes)"},
        PrintableCase{"ExactlyTheLimit", "0123456789", 10, "0123456789"}),
    qx_test::CaseName());

}  // namespace
