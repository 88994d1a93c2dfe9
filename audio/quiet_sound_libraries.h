#pragma once

// Silences the error and info messages that the ALSA and JACK client libraries print on stderr
// while PortAudio probes the host's devices. Process-wide and lasting; idempotent. Any thread.
void QuietSoundLibraries();
