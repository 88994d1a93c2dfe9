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

// A 16-bit stereo PCM WAV file being written. It is written under a hidden temporary name in
// the same folder and takes its own name only when Close has finished it: until then an
// existing file of that name stays as it was, and a writer that fails or is given up leaves
// nothing behind.
class WavWriter {
  public:
    // Creates the temporary file; throws InputError when it cannot. Main thread.
    WavWriter(const std::string& path, int sampleRate);
    // Removes the temporary file unless Close finished it. The thread that owns it.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends `frames` interleaved stereo frames; throws InputError on a write failure, after
    // removing the temporary file. The thread that owns the writer.
    void Write(const std::int16_t* samples, std::size_t frames);

    // Finishes the header, puts the file on the disk and gives it its name, replacing any file
    // of that name; throws InputError when that fails, after removing the temporary file.
    // Main thread.
    void Close();

  private:
    void Discard();

    std::string path_;
    std::string partPath_;  // the temporary file
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
};
