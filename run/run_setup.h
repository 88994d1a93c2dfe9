#pragma once

#include <cstdint>
#include <string>

#include "audio/duplex_audio.h"
#include "engine/measure_mode.h"

// What the user sets for a run: R serial, the two tones, and the work mode and channel swap the
// run starts with (both may change while it runs).
struct RunParameters {
    double seriesResistance = 100.0;  // ohm
    double firstFrequency = 100.0;    // Hz
    double secondFrequency = 500.0;   // Hz
    MeasureMode mode = MODE_NONE;     // MODE_NONE: Start stores the parameters and stops there
    int reverseInput = 0;             // 1: the right input carries the drive signal
};

// Which devices the stream plays and records on and at what level. Only the defaults can be
// honoured until the stream can choose a device and the generator can scale its level; Start
// refuses anything else rather than ignore it.
struct StreamChoice {
    std::string outputDevice;    // empty: the system's default playback device
    std::string inputDevice;     // empty: the system's default capture device
    double outputLevelDb = 0.0;  // relative to the generator's full level

    // True when nothing but the defaults is asked for. Any thread.
    bool IsDefault() const {
        return outputDevice.empty() && inputDevice.empty() && outputLevelDb == 0.0;
    }
};

// The block layout a run measures in: the stream's sample rate and buffer size.
struct StreamFormat {
    int sampleRate = DEFAULT_SAMPLES_PER_SECOND;  // Hz
    int bufferBytes = DEFAULT_BUFFER_BYTES;       // bytes per block, both channels
    int channels = DEFAULT_CHANNELS;

    // 16-bit values per block, both channels: the buffer size over the channel count, as the
    // meter has always reckoned it (with 16-bit stereo, the number of values). Any thread.
    std::int32_t BlockSampleCount() const { return channels > 0 ? bufferBytes / channels : 0; }
    // Frames per block. Any thread.
    int BlockFrames() const { return BlockSampleCount() / 2; }
};

// The layout of `stream` as it stands. The control thread.
inline StreamFormat FormatOf(const CDuplexAudio& stream) {
    return {stream.samplesPerSecond, stream.bufferBytes, stream.channels};
}

// How Start ended.
enum class StartResult : std::int32_t {
    Started = 0,        // output and input open; blocks are being analysed
    InputFailed,        // the output plays but the input did not open (the stream said why);
                        // Stop closes what is open
    OutputFailed,       // the output did not open (the stream said why); nothing runs
    NoWorkMode,         // no work mode chosen: the parameters were stored, nothing else happened
    Busy,               // this run or another is running; nothing happened
    ChoiceUnavailable,  // a device or level other than the defaults was asked for
    NoStream,           // Start on a run made without a stream (use StartOffline)
};

// Where a run stands.
enum class RunState : std::int32_t {
    Idle = 0,   // nothing runs
    Playing,    // the output plays, the input failed to open
    Measuring,  // output and input run; blocks arrive on the input thread
    Offline,    // started without a stream; blocks come from AnalyseBlock
};
