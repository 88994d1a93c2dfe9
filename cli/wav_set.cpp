/*
 * Writes a run's recordings into one folder so that their final names appear together or not at
 * all. The constructor makes the folder and remembers whether it did. Add creates one WavWriter
 * per file under a temporary name. Close first finishes every writer, then renames them all while
 * holding an exclusive lock on the folder, and withdraws the ones already renamed if a later one
 * fails. The destructor discards any file left unnamed and removes a folder this set made that is
 * still empty.
 */
#include "cli/wav_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/cli_error.h"

WavSet::WavSet(std::string folder) : folder_(std::move(folder)) {
    std::error_code error;
    // Returns true only when it made a folder, so an existing folder is never removed by the
    // destructor.
    madeFolder_ = std::filesystem::create_directories(folder_, error);
    if (error) {
        throw InputError(folder_ + ": cannot make the folder: " + error.message());
    }
}

WavSet::~WavSet() {
    // The writers go first, so their temporary files are gone before the folder is tested for
    // emptiness.
    writers_.clear();  // each discards its temporary file unless named
    if (madeFolder_) {
        std::error_code ignored;
        if (std::filesystem::is_empty(folder_, ignored)) {
            std::filesystem::remove(folder_, ignored);
        }
    }
}

WavWriter& WavSet::Add(const std::string& name, int sampleRate, WavSamples samples) {
    writers_.push_back(std::make_unique<WavWriter>((std::filesystem::path(folder_) / name).string(),
                                                   sampleRate, samples));
    return *writers_.back();
}

void WavSet::Close(const std::vector<std::string>& stale) {
    // Every file is made whole before any is renamed, so a failure here leaves no name of the set
    // behind.
    for (const std::unique_ptr<WavWriter>& writer : writers_) {
        writer->Finish();
    }
    // The lock keeps another run's set from being named between these names.
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // flock waits until no other run holds the folder.
    if (folder < 0 || ::flock(folder, LOCK_EX) != 0) {
        const std::string reason = std::strerror(errno);
        if (folder >= 0) {
            ::close(folder);
        }
        throw InputError(folder_ + ": cannot lock the folder: " + reason);
    }
    std::size_t named = 0;
    try {
        for (; named < writers_.size(); ++named) {
            writers_[named]->Commit();
        }
    } catch (...) {
        // The files already named go again: a set is whole or absent.
        for (std::size_t i = 0; i < named; ++i) {
            // The file whose Commit failed has already removed its own temporary file.
            writers_[i]->Withdraw();
        }
        ::close(folder);
        throw;
    }
    for (const std::string& name : stale) {
        std::error_code ignored;
        // Failures to remove stale files are ignored.
        std::filesystem::remove(std::filesystem::path(folder_) / name, ignored);
    }
    ::close(folder);
    // Once the set is named, the folder is kept even if the destructor finds it empty.
    madeFolder_ = false;
}
