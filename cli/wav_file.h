#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A 16-bit stereo PCM WAV file opened for reading, checked on opening and read frame by frame
// (left value first).
class WavReader {
  public:
    // Opens and checks the file; throws InputError naming the file and what is wrong with it
    // (missing, unreadable, not a WAV, not stereo, not 16-bit PCM, not `sampleRate`). Main thread.
    WavReader(const std::string& path, int sampleRate);
    // Closes the file. The thread that owns the reader.
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Frames the header announces. The thread that owns the reader.
    std::int64_t Frames() const { return frames_; }
    // The path the file was opened with. The thread that owns the reader.
    const std::string& Path() const { return path_; }

    // Reads up to `frames` frames into `samples`; returns how many were read (0 at the end).
    // Throws InputError on a read failure. The thread that owns the reader.
    std::size_t Read(std::int16_t* samples, std::size_t frames);

  private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    std::int64_t frames_ = 0;
};

// A 16-bit stereo PCM WAV file being written.
class WavWriter {
  public:
    // Creates (or replaces) the file; throws InputError when it cannot. Main thread.
    WavWriter(const std::string& path, int sampleRate);
    // Closes a file that Close did not finish, without reporting. The thread that owns it.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends `frames` interleaved stereo frames; throws InputError on a write failure.
    // The thread that owns the writer.
    void Write(const std::int16_t* samples, std::size_t frames);

    // Finishes the header and closes the file; throws InputError when that fails. Main thread.
    void Close();

  private:
    std::string path_;
    SNDFILE* file_ = nullptr;
};
