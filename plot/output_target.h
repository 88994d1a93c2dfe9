#pragma once

#include <cstddef>
#include <string>

// Where an output file goes, and how: a regular file (or a name not taken yet) is written
// whole under a temporary name beside it and renamed onto it at the end; anything else (a
// FIFO, a device, standard output given as "-"), reached directly or through symbolic links,
// is written to as a stream and never renamed over. Shared by the plot files and qx-cli's
// WAV files.
struct OutputTarget {
    bool stream = false;
    // The file to write: for a regular file reached through symbolic links the file they lead
    // to, so that the links stay; otherwise the name as given.
    std::string path;
};

// How `path` is to be written. Any thread.
OutputTarget ResolveOutputTarget(const std::string& path);

// Opens the stream target `path` ("-": standard output, duplicated) for writing; the
// descriptor, or -1 with the system's reason in `error`. Any thread.
int OpenOutputStream(const std::string& path, std::string& error);

// Writes `size` bytes to `path` as ResolveOutputTarget says: a regular file under a temporary
// name beside it, put on the disk and renamed onto it (nothing is left of a failed write, and
// an older file stays as it was); a stream target straight. False with the system's reason in
// `error`. Any thread.
bool WriteOutputFile(const std::string& path, const char* data, std::size_t size,
                     std::string& error);

// A temporary name beside `path`, hidden, unique to this process and `attempt`. Any thread.
std::string TemporaryNameBeside(const std::string& path, int attempt);

// Writes `size` bytes whole to `descriptor`, going on after interruptions; false with the
// system's reason in `error`. Any thread.
bool WriteAll(int descriptor, const char* data, std::size_t size, std::string& error);
