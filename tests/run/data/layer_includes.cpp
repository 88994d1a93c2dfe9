// Scanned, never compiled: the standard, engine, audio and settings headers pass; the Qt, window,
// qx-cli and modelled-card headers must be reported.
#include <QObject>
#include <atomic>
#include "audio/duplex_audio.h"
#include "cli/cli_app.h"
#include "engine/measurement_state.h"
#include "settings/registry_settings.h"
#include "sim/virtual_sound_card.h"
#include "ui/lcr_dialog.h"
