/*
 * Drops ALSA and JACK diagnostics by finding each library's handler setter among the already
 * loaded symbols and installing a handler that ignores every message, once per process.
 * SilencedStderr separately points descriptor 2 at /dev/null for its lifetime and restores a saved
 * duplicate when destroyed.
 */
#include "audio/quiet_sound_libraries.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

// The libraries' own handler types, declared here so that their headers are not needed.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
using JackMessageHandler = void (*)(const char* message);
using JackSetMessageHandler = void (*)(JackMessageHandler handler);

void IgnoreAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                       const char* /*fmt*/, ...) {}

void IgnoreJackMessage(const char* /*message*/) {}

template <typename Function>
Function Lookup(const char* name) {
    // The libraries are loaded already, as dependencies of PortAudio; absent ones are skipped.
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void QuietSoundLibraries() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until every handler is installed.
    std::call_once(once, [] {
        if (auto set = Lookup<AlsaSetErrorHandler>("snd_lib_error_set_handler")) {
            set(IgnoreAlsaMessage);
        }
        if (auto set = Lookup<JackSetMessageHandler>("jack_set_error_function")) {
            set(IgnoreJackMessage);
        }
        if (auto set = Lookup<JackSetMessageHandler>("jack_set_info_function")) {
            set(IgnoreJackMessage);
        }
    });
}

SilencedStderr::SilencedStderr() {
    // Flushing first sends anything already buffered to the real stderr rather than to /dev/null.
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return;
    }
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // If the redirection fails, the copy is closed and saved_ stays -1, so the destructor leaves
    // stderr alone.
    if (saved_ >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
        ::close(saved_);
        saved_ = -1;
    }
    ::close(null);
}

SilencedStderr::~SilencedStderr() {
    if (saved_ >= 0) {
        // Flushing before restoring keeps output written during the silence away from the real
        // stderr.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
}
