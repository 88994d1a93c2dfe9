#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// A stereo recording in any file format libsndfile reads, with 16-, 24- or 32-bit integer or
// floating-point samples at any sample rate, read as values of full scale 1.
class SampleFileReader {
  public:
    // Opens and checks the file; throws InputError naming the file and what is wrong with it
    // (missing, unreadable, not a sound file, not stereo, samples of another kind). Main thread.
    explicit SampleFileReader(const std::string& path);
    // Closes the file. The thread that owns the reader.
    ~SampleFileReader();
    SampleFileReader(const SampleFileReader&) = delete;
    SampleFileReader& operator=(const SampleFileReader&) = delete;

    // Frames the header announces. The thread that owns the reader.
    std::int64_t Frames() const { return frames_; }
    // Frames per second. The thread that owns the reader.
    int SampleRate() const { return sampleRate_; }
    // The magnitude at which a value is clipped: the largest integer over full scale, or 1 for
    // floating-point samples. The thread that owns the reader.
    double ClipLevel() const { return clipLevel_; }
    // The path the file was opened with. The thread that owns the reader.
    const std::string& Path() const { return path_; }

    // Reads up to `frames` interleaved frames into `samples`; returns how many were read (0 at
    // the end). Throws InputError on a read failure. The thread that owns the reader.
    std::size_t Read(double* samples, std::size_t frames);

  private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    std::int64_t frames_ = 0;
    int sampleRate_ = 0;
    double clipLevel_ = 1.0;
};

// How the samples of a written WAV file are stored.
enum class WavSamples { Pcm16, Pcm24, Pcm32, Float };

// "16", "24", "32" or "float" into `samples`; false for anything else. Any thread.
bool ParseWavSamples(const std::string& text, WavSamples& samples);

// A stereo WAV file being written, 16-bit PCM unless told otherwise. It is written under a hidden
// temporary name in the same folder and takes its own name only when Close has finished it: until
// then an existing file of that name stays as it was, and a writer that fails or is given up leaves
// nothing behind. A FIFO, a device or "-" (standard output), also reached through symbolic links,
// is never replaced: the whole file is made in the temporary folder and written into it by Close.
class WavWriter {
  public:
    // Creates the temporary file; throws InputError when it cannot. Main thread.
    WavWriter(const std::string& path, int sampleRate, WavSamples samples = WavSamples::Pcm16);
    // Removes the temporary file unless Close finished it. The thread that owns it.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends `frames` interleaved stereo frames; throws InputError on a write failure, after
    // removing the temporary file. The thread that owns the writer.
    void Write(const std::int16_t* samples, std::size_t frames);
    // Appends `frames` interleaved stereo frames of full scale 1, rounded to the nearest step
    // of an integer format and clipped at its limits (so that a reader scaling by full scale
    // reads the values back); the same failures. The thread that owns the writer.
    void Write(const double* samples, std::size_t frames);

    // Finishes the header, puts the file on the disk and gives it its name, replacing any file
    // of that name (or copies it into the stream); throws InputError when that fails, after
    // removing the temporary file.
    // Main thread.
    void Close();

    // Close in two steps, for files named together: Finish does all but the naming (a stream
    // target is written whole by it), Commit gives the finished file its name; each throws
    // InputError as Close does. Withdraw removes the file Commit named. Main thread.
    void Finish();
    void Commit();
    void Withdraw();

  private:
    void Discard();

    std::string path_;
    std::string finalPath_;  // where the file goes: path_, or the regular file its links reach
    bool stream_ = false;    // finalPath_ is written as a stream, not renamed onto
    bool finished_ = false;  // the temporary file is whole and waits for Commit
    bool named_ = false;     // Commit gave it its name
    std::string partPath_;   // the temporary file
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    WavSamples samples_ = WavSamples::Pcm16;
    std::vector<int> scratch_;  // integer samples on their way to the file
};
