#pragma once

// Silences the error and info messages that the ALSA and JACK client libraries print on stderr
// while PortAudio probes the host's devices. Process-wide and lasting; idempotent. Any thread.
void QuietSoundLibraries();

// Sends the process's stderr to /dev/null while it lives: PortAudio prints a line for each
// format it probes and the device refuses, and offers no hook to silence it. Process-wide, so
// only for short probes on the control thread; nothing is lost if /dev/null cannot be opened.
class SilencedStderr {
  public:
    SilencedStderr();
    ~SilencedStderr();
    SilencedStderr(const SilencedStderr&) = delete;
    SilencedStderr& operator=(const SilencedStderr&) = delete;

  private:
    int saved_ = -1;  // the descriptor stderr had, or -1 when it was left alone
};
