// Scanned, never compiled: every include below must be reported.
#include <QString>
#include <portaudio.h>
#include <sndfile.h>
#include <windows.h>
#include <unistd.h>
#include <pthread.h>
#include <math.h>
#include "../../../audio/duplex_audio.h"
