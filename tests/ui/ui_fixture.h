#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "audio/duplex_audio.h"
#include "settings/registry_settings.h"
#include "tests/support/scripted_wave_system.h"
#include "tests/ui/message_catcher.h"
#include "ui/lcr_dialog.h"

class QMenu;

// A main dialog on a scripted sound card, with a settings file of its own and every message
// box answered. The engine's state starts from zero.
struct DialogFixture {
    // Creates the settings file (defaults, then `prepare` may change it) and opens the dialog.
    explicit DialogFixture(const std::function<void(CRegistrySettings&)>& prepare = {});
    ~DialogFixture();

    QLineEdit* Edit(const char* id) const;
    QAbstractButton* Button(const char* id) const;
    // A value as the settings file holds it now (-1 when missing).
    double Stored(const char* name) const;
    // Shows the dialog and waits until it is the active window.
    bool ShowActive();

    QTemporaryDir dir;
    QString settingsPath;
    std::unique_ptr<CRegistrySettings> settings;
    ScriptedWaveSystem wave;
    std::unique_ptr<CDuplexAudio> audio;
    std::unique_ptr<CLcrDialog> dialog;
    MessageCatcher messages;
};

// The texts of a menu's entries in order, "-" for a separator.
QStringList MenuEntries(const QMenu& menu);
