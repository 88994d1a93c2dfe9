// Scanned, never compiled: every include below must be reported.
#include <math.h>
#include <portaudio.h>
#include <pthread.h>
#include <sndfile.h>
#include <unistd.h>
#include <windows.h>
#include <QString>
#include "../../../audio/duplex_audio.h"
#include "audio/wave_system.h"
