// Thousands of damaged recordings, made from good ones by a seeded generator: whatever the
// damage, analyze ends with a reading (and at most warnings) or with one error line, and never
// crashes, hangs or prints half a result. The sanitizer build runs it too.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tests/support/text_lines.h"

namespace {

using qx_test::Lines;

using Bytes = std::vector<char>;

constexpr std::uint32_t kSeed = 20240613;
constexpr int kCases = 3000;

// Reads the whole file as raw bytes, with no newline translation, so the mutations below work on
// the exact on-disk layout.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Changes a good file in one of the ways files get damaged or forged.
class Mutator {
  public:
    // Every random choice, in Mutate and in the test's choice of which file to damage, draws from
    // this one generator, so a run with the same seed repeats every case in the same order.
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    // The damaged copy and a name for what was done.
    Bytes Mutate(const Bytes& good, std::string& what) {
        Bytes bytes = good;
        // Ten equally likely draws: cases 0 to 8 each take one value and the default takes the
        // value 9, so every kind of damage is chosen about a tenth of the time.
        switch (Below(10)) {
            case 0: {  // bits flipped in the header
                what = "header bits flipped";
                for (int n = 1 + Below(4); n > 0; --n) {
                    // Each flip toggles one bit of a byte in the first 64 bytes, or anywhere in
                    // the file when it is shorter than 64 bytes.
                    bytes[Below(std::min<std::size_t>(64, bytes.size()))] ^=
                        static_cast<char>(1 << Below(8));
                }
                break;
            }
            case 1: {  // a header field set to an extreme
                // These are the offsets of the fields of a standard 44-byte WAV header: RIFF size,
                // fmt size, format tag, channels, sample rate, byte rate, block align, bits per
                // sample and data size.
                static constexpr std::size_t kFields[] = {4, 16, 20, 22, 24, 28, 32, 34, 40};
                static constexpr std::uint32_t kValues[] = {
                    0,           1,      2,       3,     0xFFFFFFFFu, 0x7FFFFFFFu,
                    0x80000000u, 0xFFFF, 0x10000, 44100, 8,           16};
                const std::size_t at = kFields[Below(std::size(kFields))];
                const std::uint32_t value = kValues[Below(std::size(kValues))];
                // The 16-bit fields get only the low two bytes of the value, written
                // little-endian, so 0x10000 becomes 0 and 0xFFFFFFFF becomes 0xFFFF there.
                const int width = at == 20 || at == 22 || at == 32 || at == 34 ? 2 : 4;
                what = "field at " + std::to_string(at) + " set to " + std::to_string(value);
                for (int i = 0; i < width; ++i) {
                    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
                }
                break;
            }
            case 2: {  // cut short
                // The limit is size + 1 so that the cut can leave anywhere from an empty file to
                // the whole file untouched.
                const std::size_t size = Below(bytes.size() + 1);
                what = "cut to " + std::to_string(size) + " bytes";
                bytes.resize(size);
                break;
            }
            case 3: {  // random bytes anywhere, most in the header
                what = "bytes overwritten";
                for (int n = 1 + Below(16); n > 0; --n) {
                    // Three times in four the byte falls in the first 128 bytes, otherwise
                    // anywhere in the file; min keeps the index inside a file shorter than the
                    // span.
                    const std::size_t span = Below(4) == 0 ? bytes.size() : 128;
                    bytes[Below(std::min(span, bytes.size()))] = static_cast<char>(Below(256));
                }
                break;
            }
            case 4: {  // a chunk id replaced by another format's
                static const char* const kIds[] = {"RIFX", "RF64",     "FORM", "AIFF",
                                                   "WAVX", "LIST",     "data", "fmt ",
                                                   "fact", "\0\0\0\0", "JUNK"};
                // Offsets 0, 8, 12 and 36 are where the RIFF, WAVE, fmt and data ids sit in the
                // 44-byte layout.
                static constexpr std::size_t kAt[] = {0, 8, 12, 36};
                const std::size_t at = kAt[Below(std::size(kAt))];
                const char* id = kIds[Below(std::size(kIds))];
                what = "id at " + std::to_string(at) + " replaced";
                std::copy(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            case 5: {  // another sample format tag
                static constexpr std::uint16_t kTags[] = {0,    2,    3,      6,     7,
                                                          0x11, 0x55, 0xFFFE, 0xFFFF};
                const std::uint16_t tag = kTags[Below(std::size(kTags))];
                what = "format tag " + std::to_string(tag);
                // Tag written little-endian over the two bytes of the format field at offset 20.
                bytes[20] = static_cast<char>(tag & 0xFF);
                bytes[21] = static_cast<char>(tag >> 8);
                break;
            }
            case 6: {  // a chunk of any declared size before the data
                // Half the time a small honest-looking size below 64, otherwise one near the
                // 32-bit limit; in neither case need it match the filler appended below.
                const std::uint32_t size =
                    Below(2) == 0 ? static_cast<std::uint32_t>(Below(64)) : 0xFFFFFFF0u;
                what = "chunk of declared size " + std::to_string(size) + " inserted";
                Bytes chunk = {'J', 'U', 'N', 'K'};
                for (int i = 0; i < 4; ++i) {
                    chunk.push_back(static_cast<char>(size >> (8 * i)));
                }
                // Between 0 and 63 filler bytes, all the same random value, so the declared size
                // and the real length usually disagree.
                chunk.resize(chunk.size() + Below(64), static_cast<char>(Below(256)));
                // Offset 36 is just after the 16-byte fmt chunk, so the new chunk lands between
                // fmt and data.
                bytes.insert(bytes.begin() + 36, chunk.begin(), chunk.end());
                break;
            }
            case 7: {  // the samples at an extreme: silence, full scale, alternating
                const int kind = Below(3);
                what = kind == 0   ? "samples silent"
                       : kind == 1 ? "samples full scale"
                                   : "samples alternating";
                // Sample data starts at 44; the i + 1 bound skips a trailing odd byte so no half
                // sample is written.
                for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
                    const std::int16_t v = kind == 0   ? 0
                                           : kind == 1 ? 32767
                                                       : ((i / 2) % 2 == 0 ? 32767 : -32768);
                    bytes[i] = static_cast<char>(v & 0xFF);
                    bytes[i + 1] = static_cast<char>((v >> 8) & 0xFF);
                }
                break;
            }
            case 8: {  // one channel slips: a recorder lost or doubled samples of it
                // Frames are taken as 4 bytes, two 16-bit channels, which is the layout of the
                // simulated recordings.
                const std::size_t frames = (bytes.size() - 44) / 4;
                const std::size_t from = Below(frames);
                const std::size_t by = 1 + Below(4);
                const std::size_t channel = Below(2);
                what = "channel " + std::to_string(channel) + " slipped " + std::to_string(by) +
                       " samples at frame " + std::to_string(from);
                // Walking from the last frame down reads each source before it is overwritten;
                // e.g. with from 10 and by 2, frame n takes frame n - 2's sample of that channel,
                // so frames 10 and 11 appear twice and the other channel stays as it was.
                for (std::size_t n = frames - 1; n >= from + by; --n) {
                    const std::size_t to = 44 + 4 * n + 2 * channel;
                    const std::size_t source = to - 4 * by;
                    bytes[to] = bytes[source];
                    bytes[to + 1] = bytes[source + 1];
                }
                break;
            }
            default: {  // bytes repeated or taken out in the header
                // at is at most 47 and count at most 8, so the span ends by byte 55, inside any
                // file this test damages.
                const std::size_t at = Below(48);
                const std::size_t count = 1 + Below(8);
                if (Below(2) == 0) {
                    what = "header bytes repeated";
                    const Bytes copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(),
                                 copy.end());
                } else {
                    what = "header bytes taken out";
                    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
                }
                break;
            }
        }
        return bytes;
    }

    // A whole number from 0 to below n.
    std::size_t Below(std::size_t n) {
        // Draws uniformly from 0 to n - 1; callers pass n of at least 1.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    // Lets int-typed counts and choices draw from the same generator without casts at each call.
    int Below(int n) { return static_cast<int>(Below(static_cast<std::size_t>(n))); }

  private:
    std::mt19937 random_;
};

class WavMutationTest : public CliTest {};

TEST_F(WavMutationTest, EveryDamagedRecordingGivesAReadingOrOneErrorLine) {
    // Recordings of one block and a little more, so that each case analyses little.
    const CliRun recorded =
        RunQx({"simulate", "--method", "2", "--blocks", "3", "--save-wav", Path("rec")});
    // The three saved recordings are the open and short calibrations and the device measurement,
    // named below.
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    const std::string stages[] = {"open", "short", "device"};
    Bytes good[3];
    for (int i = 0; i < 3; ++i) {
        const std::string path = Path("rec/" + stages[i] + ".wav");
        std::vector<std::int16_t> samples = ReadSamples(path);
        // Two interleaved channels, so this keeps one block plus 37 frames and each analysis stays
        // small.
        samples.resize(2 * (kBlockFrames + 37));
        WriteSamples(path, samples);
        good[i] = ReadBytes(path);
        // More than a bare 44-byte header is needed, since cases 7 and 8 touch samples from offset
        // 44 on.
        ASSERT_GT(good[i].size(), 44u);
    }

    Mutator mutator(kSeed);
    int readings = 0;
    int errors = 0;
    for (int n = 0; n < kCases; ++n) {
        // The device recording most often; either calibration file now and then.
        const int stage = mutator.Below(4) == 0 ? mutator.Below(2) : 2;
        std::string what;
        const Bytes damaged = mutator.Mutate(good[stage], what);
        const std::string damagedPath = Path("damaged.wav");
        WriteBytes(damagedPath, damaged);
        std::string files[3] = {Path("rec/open.wav"), Path("rec/short.wav"),
                                Path("rec/device.wav")};
        // Only the chosen stage points at the damaged copy; the other two inputs stay good, so
        // each failure is due to one damage.
        files[stage] = damagedPath;
        // Names the case number, file and damage in any failure message, so a single case can be
        // found again from the seed.
        SCOPED_TRACE("case " + std::to_string(n) + ": " + stages[stage] + " " + what);

        const CliRun run = RunQx({"analyze", "--method", "2", "--format", "json", "--open",
                                  files[0], "--short", files[1], files[2]});
        const std::vector<std::string> lines = Lines(run.err);
        if (run.exitCode == 0) {
            ++readings;
            const QJsonDocument reading =
                QJsonDocument::fromJson(QByteArray::fromStdString(run.out));
            ASSERT_TRUE(reading.isObject()) << run.out;
            ASSERT_TRUE(reading.object()["blocks"].isDouble()) << run.out;
            for (const std::string& line : lines) {
                // rfind with position 0 tests for a prefix: every stderr line of a successful run
                // must be a warning.
                ASSERT_EQ(line.rfind("qx-cli: warning: ", 0), 0u) << run.err;
            }
        } else {
            ++errors;
            ASSERT_EQ(run.exitCode, 1) << run.err;
            ASSERT_EQ(run.out, "");
            // A failed run must leave stdout empty and write exactly one stderr line, an error
            // rather than a warning.
            ASSERT_EQ(lines.size(), 1u) << run.err;
            ASSERT_EQ(lines[0].rfind("qx-cli: ", 0), 0u) << run.err;
            ASSERT_EQ(lines[0].rfind("qx-cli: warning: ", 0), std::string::npos) << run.err;
        }
    }
    // Both outcomes must have been met, or the damage missed its mark.
    EXPECT_GT(readings, kCases / 20);
    // Each outcome must occur in more than a twentieth of cases, that is more than 150 of 3000.
    EXPECT_GT(errors, kCases / 20);
}

}  // namespace
