/*
 * Decides how an output path is written, then writes it. ResolveOutputTarget sorts a path into a
 * file to be replaced whole or a stream to be written straight, and WriteOutputFile follows that
 * choice. Both routes push their bytes through WriteAll. Each failing step puts the strerror text
 * into `error` and returns false; on the file route the temporary file is unlinked first.
 */
#include "plot/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

OutputTarget ResolveOutputTarget(const std::string& path) {
    OutputTarget target;
    target.path = path;
    if (path == "-") {
        target.stream = true;
        return target;
    }
    // lstat does not follow links, so a symbolic link is seen as a link here. Any lstat failure,
    // such as a name not taken yet, keeps the file route with the name as given.
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || S_ISREG(link.st_mode)) {
        return target;  // a new file, or a regular one
    }
    struct stat reached {};
    // stat follows the whole chain, so only links that end in a regular file get past this test.
    // If canonical then fails, the path falls through to the stream route.
    if (S_ISLNK(link.st_mode) && ::stat(path.c_str(), &reached) == 0 && S_ISREG(reached.st_mode)) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(path, error);
        if (!error) {
            target.path = resolved.string();
            return target;
        }
    }
    // A FIFO, a device, a socket, a dangling link or a link to any of them (a directory fails
    // as it opens).
    target.stream = true;
    return target;
}

int OpenOutputStream(const std::string& path, std::string& error) {
    // The duplicate is numbered 3 or above and is close-on-exec, so the later close leaves
    // standard output itself open.
    const int descriptor = path == "-" ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)
                                       : ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::strerror(errno);
    }
    return descriptor;
}

bool WriteAll(int descriptor, const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes sets no errno, so it is reported as EIO.
        if (written <= 0) {
            error = std::strerror(written < 0 ? errno : EIO);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string TemporaryNameBeside(const std::string& path, int attempt) {
    // Beside the final name, so that the rename that finishes it stays within one file system.
    const std::filesystem::path target(path);
    // Example: "out/plot.png" in process 1234 at attempt 0 gives "out/.plot.png.1234-0.part".
    const std::string hidden = "." + target.filename().string() + "." + std::to_string(::getpid()) +
                               "-" + std::to_string(attempt) + ".part";
    return target.parent_path().empty() ? hidden : (target.parent_path() / hidden).string();
}

bool WriteOutputFile(const std::string& path, const char* data, std::size_t size,
                     std::string& error) {
    const OutputTarget target = ResolveOutputTarget(path);
    if (target.stream) {
        const int descriptor = OpenOutputStream(target.path, error);
        if (descriptor < 0) {
            return false;
        }
        const bool written = WriteAll(descriptor, data, size, error);
        // A failed close is reported only when the write succeeded, so the write's own reason
        // stays in `error`.
        if (::close(descriptor) != 0 && written) {
            error = std::strerror(errno);
            return false;
        }
        return written;
    }
    std::string part;
    int descriptor = -1;
    // O_EXCL refuses a name that already exists. On EEXIST the loop moves to the next attempt, up
    // to 100 names; any other error ends the write at once.
    for (int attempt = 0; descriptor < 0; ++attempt) {
        part = TemporaryNameBeside(target.path, attempt);
        descriptor = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && (errno != EEXIST || attempt == 99)) {
            error = std::strerror(errno);
            return false;
        }
    }
    bool ok = WriteAll(descriptor, data, size, error);
    // The data reaches the disk before the rename exposes it. EINVAL, from a descriptor that
    // cannot be synced, is let pass.
    if (ok && ::fsync(descriptor) != 0 && errno != EINVAL) {
        error = std::strerror(errno);
        ok = false;
    }
    if (::close(descriptor) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(part.c_str(), target.path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(part.c_str());
    }
    return ok;
}
