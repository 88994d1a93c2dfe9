/*
 * Opens stereo sound files for reading and writes stereo WAV files, turning every libsndfile or
 * system failure into an InputError that names the path. Both readers first check the file system,
 * then open the file with libsndfile and check what its header reports. When a check fails, they
 * close the handle themselves before throwing, because a constructor that throws runs no
 * destructor. WavWriter writes through a descriptor it created under a temporary name. Finish
 * closes the header and either syncs the file or copies it into a stream target, and Commit
 * renames it onto the final path. Discard is called when the constructor or Write fails and by the
 * destructor, and it removes whatever temporary file is left.
 */
#include "cli/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "plot/output_target.h"

namespace {

constexpr int kChannels = 2;

// Asks libsndfile for the name of a major format or subtype, with a fixed phrase when it has none.
std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) {
        return info.name;
    }
    return "an unknown format";
}

// Gives its own words for the common subtypes and falls back on libsndfile's name for any other,
// such as 16-bit PCM.
std::string SubtypeName(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
            return "8-bit PCM";
        case SF_FORMAT_PCM_24:
            return "24-bit PCM";
        case SF_FORMAT_PCM_32:
            return "32-bit PCM";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        case SF_FORMAT_ULAW:
            return "u-law";
        case SF_FORMAT_ALAW:
            return "A-law";
        default:
            return FormatName(format & SF_FORMAT_SUBMASK);
    }
}

// Opening with libsndfile does not tell a missing file from one it cannot parse, so the
// file system is asked first.
void CheckReadable(const std::string& path) {
    // The error_code overload does not throw; a status that cannot be read is one that exists()
    // rejects, so it is reported as a missing file.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw InputError(path + ": no such file");
    }
    if (std::filesystem::is_directory(status)) {
        throw InputError(path + ": is a directory, not a WAV file");
    }
    // A pipe or device could keep the reader waiting for ever.
    if (!std::filesystem::is_regular_file(status)) {
        throw InputError(path + ": not a regular file");
    }
    // Opening and closing the file at once turns a permission failure into a message carrying the
    // system's reason.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        throw InputError(path + ": cannot read: " + std::strerror(errno));
    }
    std::fclose(probe);
}

// Only the integer formats reach this; Write takes a separate path for Float.
int BitsOf(WavSamples samples) {
    switch (samples) {
        case WavSamples::Pcm24:
            return 24;
        case WavSamples::Pcm32:
            return 32;
        default:
            return 16;
    }
}

int SubtypeOf(WavSamples samples) {
    switch (samples) {
        case WavSamples::Pcm24:
            return SF_FORMAT_PCM_24;
        case WavSamples::Pcm32:
            return SF_FORMAT_PCM_32;
        case WavSamples::Float:
            return SF_FORMAT_FLOAT;
        case WavSamples::Pcm16:
            break;
    }
    return SF_FORMAT_PCM_16;
}

}  // namespace

// The checks run in order, and only the first failure is reported.
WavReader::WavReader(const std::string& path, int sampleRate) : path_(path) {
    CheckReadable(path);
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr) {
        throw InputError(path + ": not a WAV file (" + sf_strerror(nullptr) + ")");
    }
    std::string problem;
    // Both the plain WAV header and its extensible variant are accepted.
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) {
        problem = "not a WAV file (it is " + FormatName(type) + ")";
    } else if (info.channels != kChannels) {
        problem = "has " + std::to_string(info.channels) +
                  (info.channels == 1 ? " channel" : " channels") + "; stereo is needed";
    } else if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
        problem = "samples are " + SubtypeName(info.format) + "; 16-bit PCM is needed";
    } else if (info.samplerate != sampleRate) {
        problem = "sample rate is " + std::to_string(info.samplerate) + " Hz; " +
                  std::to_string(sampleRate) + " Hz is needed";
    }
    if (!problem.empty()) {
        sf_close(file_);
        file_ = nullptr;
        throw InputError(path + ": " + problem);
    }
    frames_ = info.frames;
}

// Any container libsndfile reads is taken, and the sample rate is whatever the file states.
SampleFileReader::SampleFileReader(const std::string& path) : path_(path) {
    CheckReadable(path);
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr) {
        throw InputError(path + ": not a sound file (" + sf_strerror(nullptr) + ")");
    }
    std::string problem;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (info.channels != kChannels) {
        problem = "has " + std::to_string(info.channels) +
                  (info.channels == 1 ? " channel" : " channels") + "; stereo is needed";
    } else if (subtype == SF_FORMAT_PCM_16) {
        // The largest positive code over full scale: 32767 / 32768 is about 0.99997, so a value at
        // or beyond it counts as clipped.
        clipLevel_ = 32767.0 / 32768.0;
    } else if (subtype == SF_FORMAT_PCM_24) {
        clipLevel_ = 8388607.0 / 8388608.0;
    } else if (subtype == SF_FORMAT_PCM_32) {
        clipLevel_ = 2147483647.0 / 2147483648.0;
    } else if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        clipLevel_ = 1.0;
    } else {
        problem = "samples are " + SubtypeName(info.format) +
                  "; 16-, 24- or 32-bit PCM or floating point is needed";
    }
    if (!problem.empty()) {
        sf_close(file_);
        file_ = nullptr;
        throw InputError(path + ": " + problem);
    }
    // Integers read as themselves over full scale (2^15, 2^23, 2^31), floats as stored.
    sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    frames_ = info.frames;
    sampleRate_ = info.samplerate;
}

SampleFileReader::~SampleFileReader() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

// `samples` must hold 2 x `frames` values. A short count is not an error in itself, so
// libsndfile's error state is checked as well.
std::size_t SampleFileReader::Read(double* samples, std::size_t frames) {
    const sf_count_t got = sf_readf_double(file_, samples, static_cast<sf_count_t>(frames));
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
        throw InputError(path_ + ": read failed: " + sf_strerror(file_));
    }
    return static_cast<std::size_t>(got);
}

// On false, `samples` is left as it was.
bool ParseWavSamples(const std::string& text, WavSamples& samples) {
    if (text == "16") {
        samples = WavSamples::Pcm16;
    } else if (text == "24") {
        samples = WavSamples::Pcm24;
    } else if (text == "32") {
        samples = WavSamples::Pcm32;
    } else if (text == "float") {
        samples = WavSamples::Float;
    } else {
        return false;
    }
    return true;
}

WavReader::~WavReader() {
    if (file_ != nullptr) {
        sf_close(file_);
    }
}

// `samples` must hold 2 x `frames` values, left channel first.
std::size_t WavReader::Read(std::int16_t* samples, std::size_t frames) {
    const sf_count_t got = sf_readf_short(file_, samples, static_cast<sf_count_t>(frames));
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) {
        throw InputError(path_ + ": read failed: " + sf_strerror(file_));
    }
    return static_cast<std::size_t>(got);
}

WavWriter::WavWriter(const std::string& path, int sampleRate, WavSamples samples)
    : path_(path), samples_(samples) {
    // A regular file is written under a hidden name beside its final one (or the one its
    // links lead to) and renamed onto it; a stream (a FIFO, a device, "-") is never renamed
    // over: the whole file is made in the temporary folder and copied into it at the end.
    const OutputTarget target = ResolveOutputTarget(path);
    stream_ = target.stream;
    finalPath_ = target.path;
    // A stream target has no folder of its own to write beside, so the temporary file goes in the
    // system's temporary folder.
    const std::string beside =
        stream_ ? (std::filesystem::temp_directory_path() / "qx-cli.wav").string() : finalPath_;
    // O_EXCL never opens a file that is already there. EEXIST moves on to the next name, for at
    // most 100 names (attempts 0 to 99); any other error throws at once.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        partPath_ = TemporaryNameBeside(beside, attempt);
        fd_ = ::open(partPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 99)) {
            throw InputError(path + ": cannot write: " + std::strerror(errno));
        }
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SubtypeOf(samples);
    // SF_FALSE leaves the descriptor open when libsndfile closes, so Finish and Discard close and
    // unlink it themselves.
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        // The reason is read before Discard so that the cleanup cannot change it.
        const std::string reason = sf_strerror(nullptr);
        Discard();
        throw InputError(path + ": cannot write: " + reason);
    }
}

WavWriter::~WavWriter() {
    Discard();
}

// Can be called more than once; each step resets its own state. A file that Commit has named has
// finished_ cleared, so it is never removed here.
void WavWriter::Discard() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(partPath_.c_str());
    }
    if (finished_) {
        finished_ = false;
        ::unlink(partPath_.c_str());
    }
}

// `samples` holds 2 x `frames` interleaved values.
void WavWriter::Write(const std::int16_t* samples, std::size_t frames) {
    const sf_count_t wanted = static_cast<sf_count_t>(frames);
    if (sf_writef_short(file_, samples, wanted) != wanted) {
        const std::string reason = sf_strerror(file_);
        Discard();
        throw InputError(path_ + ": write failed: " + reason);
    }
}

// For Pcm24: fullScale 8388608, top 8388607, shift 8. A value of 0.5 becomes 4194304, stored as
// 1073741824; a value of 1.0 is clamped to 8388607; NaN becomes 0.
void WavWriter::Write(const double* samples, std::size_t frames) {
    const sf_count_t wanted = static_cast<sf_count_t>(frames);
    sf_count_t written = 0;
    if (samples_ == WavSamples::Float) {
        written = sf_writef_double(file_, samples, wanted);
    } else {
        // libsndfile takes an int's top bits for a shorter format; the rounding to the
        // format's own step is done here, so that nothing is truncated.
        const int bits = BitsOf(samples_);
        const double fullScale = std::ldexp(1.0, bits - 1);
        const double top = fullScale - 1.0;
        const int shift = 32 - bits;
        // The buffer is kept between calls and only grows to the largest block seen.
        scratch_.resize(2 * frames);
        for (std::size_t i = 0; i < scratch_.size(); ++i) {
            const double v = samples[i] * fullScale;
            const double step =
                std::isnan(v) ? 0.0 : std::clamp(std::nearbyint(v), -fullScale, top);
            // The shift is done on an unsigned value, so a negative sample is shifted without
            // signed overflow.
            scratch_[i] = static_cast<int>(
                static_cast<std::uint32_t>(static_cast<std::int32_t>(step)) << shift);
        }
        written = sf_writef_int(file_, scratch_.data(), wanted);
    }
    if (written != wanted) {
        const std::string reason = sf_strerror(file_);
        Discard();
        throw InputError(path_ + ": write failed: " + reason);
    }
}

// On a stream target Finish has already written everything, and Commit returns at once because
// finished_ stays false.
void WavWriter::Close() {
    Finish();
    Commit();
}

// Returns at once after a previous Finish or a Discard, both of which leave fd_ at -1.
void WavWriter::Finish() {
    if (fd_ < 0) {
        return;
    }
    // The header is finished on closing; then the data goes to the disk before the file takes
    // its name, so that the name never stands for less than the whole file.
    SNDFILE* file = file_;
    file_ = nullptr;
    int error = 0;
    std::string reason;
    if (sf_close(file) != 0) {
        error = EIO;
    } else if (stream_) {
        // The finished file, from its start, into the stream.
        const int out = ::lseek(fd_, 0, SEEK_SET) == 0 ? OpenOutputStream(finalPath_, reason) : -1;
        if (out < 0) {
            // -1 stands for a failure whose words are in `reason`; otherwise the errno of the
            // failed seek or open is reported.
            error = reason.empty() ? errno : -1;
        } else {
            char chunk[65536];
            ssize_t got = 0;
            while (error == 0 && (got = ::read(fd_, chunk, sizeof chunk)) != 0) {
                if (got < 0) {
                    // A read interrupted by a signal is tried again.
                    error = errno == EINTR ? 0 : errno;
                } else if (!WriteAll(out, chunk, static_cast<std::size_t>(got), reason)) {
                    error = -1;
                }
            }
            if (::close(out) != 0 && error == 0) {
                error = errno;
            }
        }
    } else if (::fsync(fd_) != 0 && errno != EINVAL) {
        error = errno;
    }
    // fd_ is cleared before closing, so a later Discard does not close the descriptor a second
    // time.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    // Only a regular target keeps its temporary file for Commit; a stream's copy is complete, so
    // its temporary file goes at once.
    finished_ = error == 0 && !stream_;
    if (stream_ || error != 0) {
        ::unlink(partPath_.c_str());
    }
    if (error != 0) {
        throw InputError(path_ + ": cannot finish the file: " +
                         (error == -1 ? reason : std::string(std::strerror(error))));
    }
}

// The temporary file lies in the same folder as the final path, so rename replaces any existing
// file in a single step.
void WavWriter::Commit() {
    if (!finished_) {
        return;
    }
    finished_ = false;
    if (::rename(partPath_.c_str(), finalPath_.c_str()) != 0) {
        const int error = errno;
        ::unlink(partPath_.c_str());
        throw InputError(path_ + ": cannot finish the file: " + std::strerror(error));
    }
    named_ = true;
}

// Only a file Commit named is removed, and only once.
void WavWriter::Withdraw() {
    if (named_) {
        ::unlink(finalPath_.c_str());
        named_ = false;
    }
}
