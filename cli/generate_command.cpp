/*
 * Implements the generate command. It reads the tones, sample rate, output level and length from
 * the command line or the stored settings, and refuses bad values before any warning is printed.
 * It then runs an offline engine session whose generator fills blocks, which are scaled by the
 * output level and written to a WAV file. The last block is cut to the requested length, and a
 * summary follows once the file is closed.
 */
#include "cli/generate_command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/engine_session.h"
#include "cli/measurement_options.h"
#include "cli/sound_card_options.h"
#include "cli/stored_settings.h"
#include "cli/wav_file.h"
#include "engine/output_level.h"
#include "engine/safe_convert.h"

namespace {

constexpr double kDefaultSeconds = 60.0;
constexpr double kMaxSeconds = 3600.0;

}  // namespace

int RunGenerate(const std::vector<std::string>& args, CommandIo& io) {
    CommandLine line("generate [options] OUT.wav",
                     "Writes the two-tone test signal that the meter plays (16-bit stereo at the "
                     "meter's sample rate and output level, the same signal on both channels), "
                     "so that any player can drive the circuit while another program records "
                     "the inputs for `qx-cli analyze`.");
    line.AddExample("generate --f1 1k --f2 5k --level -6 --seconds 20 signal.wav",
                    "20 s of 1 kHz and 5 kHz, 6 dB below full drive.");
    line.AddExample("generate --sweep stimulus.wav",
                    "The sweep stimulus instead (see generate --sweep --help).");
    AddParameterOptions(line, false);
    AddSoundCardOptions(line, false);
    line.AddValueOption("seconds", "S", "Length in seconds (default 60).");
    line.AddPositional("OUT.wav",
                       "The WAV file to write; a file of that name is replaced once the new one "
                       "is whole. A FIFO or a device is written to, never replaced; '-' is "
                       "standard output.");
    if (!line.Parse(args, io.out)) {
        return 0;
    }
    const std::vector<std::string> files = line.Positional();
    if (files.size() != 1) {
        throw UsageError("generate needs exactly one output file (see qx-cli generate --help)");
    }
    const StoredParameters stored = LoadStoredParameters();
    // With full false only the two tones are read; R serial and the input swap stay as stored.
    const MeasurementParameters p = ResolveParameters(line, stored.values, false);
    std::vector<SoundCardRefusal> refusedCard;
    const StoredSoundCard storedCard = LoadStoredSoundCard();
    const UnusableSoundCardValues unusableCard = LoadUnusableSoundCardValues();
    // Stored sound-card values that cannot be used are collected in refusedCard and reported
    // together after all the checks.
    const int rate = ResolveSampleRate(line, storedCard, unusableCard, refusedCard);
    const double levelDb = ResolveOutputLevel(line, storedCard, unusableCard, refusedCard);
    // The low bound 0 is accepted here, so a zero length gets through this check and is refused by
    // the frame count below.
    const double seconds = NumberOption(line, "seconds", kDefaultSeconds, 0.0, kMaxSeconds,
                                        "a number of seconds above 0 and up to 3600");
    // Frames are seconds times rate, rounded: 20 s at 44100 Hz gives 882000, and a length too
    // short to round to one frame is refused.
    const std::int64_t frames = SaturatingTruncate(std::round(seconds * rate));
    if (frames < 1) {
        throw UsageError("--seconds must be a number of seconds above 0 and up to 3600, not '" +
                         line.Value("seconds") + "'");
    }
    WarnAboutStoredParameters(stored, line, false, io.err);
    WarnAboutStoredSoundCard(refusedCard, io.err);

    WavWriter writer(files[0], rate);
    EngineSession session;
    StreamFormat format;
    format.sampleRate = rate;
    session.StartOffline(MODE_CAL_OPEN, p, format);
    // BlockSampleCount counts values of both channels, while blockFrames counts frames, the unit
    // the loop and the writer use.
    std::vector<std::int16_t> block(static_cast<std::size_t>(session.BlockSampleCount()));
    const std::int64_t blockFrames = session.BlockFrames();
    OutputLevel level;  // as the stream applies it, after the generator
    level.SetDb(levelDb);
    // Whole blocks are always generated, but only the frames still owed are written: with
    // 16250-frame blocks, 882000 frames take 54 whole blocks and 4500 frames of a 55th.
    for (std::int64_t written = 0; written < frames; written += blockFrames) {
        session.GenerateBlock(block.data());
        level.Apply(block.data(), block.size());
        const std::int64_t count = std::min(blockFrames, frames - written);
        writer.Write(block.data(), static_cast<std::size_t>(count));
    }
    writer.Close();
    char summary[160];
    std::snprintf(summary, sizeof summary, ": %.3f s of %g Hz + %g Hz, 16-bit stereo at %d Hz",
                  static_cast<double>(frames) / rate, p.firstFrequency, p.secondFrequency, rate);
    // At exactly 0 dB the level is left out of the summary.
    char levelText[48] = "";
    if (levelDb != 0.0) {
        std::snprintf(levelText, sizeof levelText, ", output level %.1f dB", levelDb);
    }
    // With the file on standard output, the summary goes beside it.
    (files[0] == "-" ? io.err : io.out) << "Wrote " << files[0] << summary << levelText << ".\n";
    return 0;
}
