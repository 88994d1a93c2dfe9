/*
 * Sets up one main dialog per test over a scripted wave system, with a settings file in a
 * temporary folder, and takes it down again in the destructor. The constructor's order matters:
 * the settings file exists before the dialog reads it, and the audio object exists before the
 * dialog is given it. Helper methods find child widgets by object name and read single values back
 * from the file.
 */
#include "tests/ui/ui_fixture.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include "engine/measurement_state.h"
#include "ui/qt_message_sink.h"

DialogFixture::DialogFixture(const std::function<void(CRegistrySettings&)>& prepare) {
    InstallQtMessageSink();
    ResetMeasurementState();
    settingsPath = dir.filePath(QStringLiteral("settings.conf"));
    settings = std::make_unique<CRegistrySettings>(settingsPath.toStdString());
    if (prepare) {
        prepare(*settings);
    }
    audio = std::make_unique<CDuplexAudio>(wave);
    audio->self = audio.get();
    dialog = std::make_unique<CLcrDialog>(*audio, *settings);
    SetMessageOwner(dialog.get());
}

DialogFixture::~DialogFixture() {
    audio->CloseAll();
    SetMessageOwner(nullptr);
    dialog.reset();
    ResetMeasurementState();
}

QLineEdit* DialogFixture::Edit(const char* id) const {
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(id));
}

QAbstractButton* DialogFixture::Button(const char* id) const {
    return dialog->findChild<QAbstractButton*>(QString::fromLatin1(id));
}

double DialogFixture::Stored(const char* name) const {
    // Opens the file read-only on each call, so it returns what was last written to disk rather
    // than what the in-memory settings object holds.
    return CRegistrySettings::OpenReadOnly(settingsPath.toStdString()).ReadValue(name);
}

bool DialogFixture::ShowActive() {
    dialog->show();
    dialog->activateWindow();
    return QTest::qWaitForWindowActive(dialog.get());
}

QStringList MenuEntries(const QMenu& menu) {
    QStringList entries;
    for (const QAction* a : menu.actions()) {
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return entries;
}
