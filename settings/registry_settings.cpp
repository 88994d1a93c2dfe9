#include "settings/registry_settings.h"

#include "engine/message_sink.h"
#include "settings/ini_text.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

// Why not QSettings itself: QSettings keeps one parsed copy of each file per process and trusts
// it while the file's size and modification time (to the millisecond) are unchanged. A write by
// another process within the same millisecond that keeps the size is then missed, and the next
// write of this process puts the other's old value back (measured: 75 lost updates in 200
// tries on tmpfs, 1 in 100 on ext4). A failed QSettings write also stays pending in that copy and
// is retried by any later QSettings object on the file, a reading one included, outside any lock
// of ours. So the store reads the file afresh at every read and edits it under its own lock, in
// QSettings' INI format (ini_text.h), which QSettings reads back unchanged.

namespace {

constexpr int LOCK_TIMEOUT_MS = 10000;

// Writes of one process go one at a time (the lock file serialises processes; inside one
// process it would only poll).
std::mutex& WriteMutex() {
    static std::mutex mutex;
    return mutex;
}

QString ToQString(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString LockPath(const QString& path) {
    // The name QSettings uses for its own writers' lock, so that a QSettings writer on the same
    // file waits for us and we for it.
    return path + QStringLiteral(".lock");
}

// Takes the writers' lock, waiting at most LOCK_TIMEOUT_MS. QLockFile::tryLock(timeout) sleeps
// 100 ms, then 200, 400, ... between attempts, which under a steady stream of other writers can
// starve a waiter; short polls keep the wait near the other writer's few milliseconds. A lock
// left by a process that died is taken over (QLockFile checks the holder's process id).
// QLockFile reads an existing lock file to learn its holder, and would wait for ever on a pipe
// there; anything but a regular file (or nothing) at the lock's path fails the lock.
bool TakeLock(QLockFile& lock, const QString& lockPath) {
    struct stat info {};
    if (::lstat(QFile::encodeName(lockPath).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return false;
    }
    QDeadlineTimer deadline(LOCK_TIMEOUT_MS);
    int pauseMs = 1;
    for (;;) {
        if (lock.tryLock(0)) {
            return true;
        }
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) {
            return false;  // no permission, an I/O error, or held too long
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 16);
    }
}

// fsync of the directory makes a rename in it durable. A file system that cannot sync a
// directory (EINVAL) has nothing more to offer and counts as success.
bool SyncDirectory(const QString& dirPath) {
    const QByteArray native = QFile::encodeName(dirPath);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    return result == 0 || error == EINVAL;
}

// Replaces the file with the data atomically: QSaveFile writes a temporary file in the same
// directory, fsyncs it and renames it over the file; any failure leaves the old file whole.
// Then the directory is synced so that the rename itself survives a crash.
//
// The file is written unbuffered and checked before commit: Qt 6.4's QSaveFile::commit()
// misses a write error that only shows when its buffer is flushed at close, and then renames a
// truncated file over the old one (seen with a file size limit, as on a full disk).
bool ReplaceFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    if (file.write(data) != data.size() || !file.flush() || file.error() != QFileDevice::NoError ||
        file.size() != data.size()) {
        file.cancelWriting();
        file.commit();  // after cancelWriting: removes the temporary file, keeps the old one
        return false;
    }
    if (!file.commit()) {
        return false;
    }
    return SyncDirectory(QFileInfo(path).absolutePath());
}

// Qt's QFileInfo and QFile::exists() are not used on the settings file itself: a stat that
// races with another writer's rename can return the replaced inode with no links left, and Qt
// then reports the file as missing. open() and fstat() on the descriptor have no such window.

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Whether something (a file, a directory, a dangling link) stands at the path.
bool Exists(const QString& path) {
    struct stat info {};
    return ::lstat(Native(path).constData(), &info) == 0;
}

// Opens the path without waiting: O_NONBLOCK keeps open() of a pipe without a writer from
// blocking (it means nothing for a regular file, which is all that is ever read or written
// through the descriptor), and O_NOCTTY keeps a terminal from becoming ours.
int OpenNoWait(const QString& path, int flags) {
    return ::open(Native(path).constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// What the open descriptor refers to, as far as the store can use it.
SettingsFileState UsableState(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return SettingsFileState::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return SettingsFileState::NotAFile;
    }
    if (info.st_size > CRegistrySettings::MAX_FILE_BYTES) {
        return SettingsFileState::TooLarge;
    }
    return SettingsFileState::Read;
}

// Opens the path as a regular file of a usable size (no creation); -1 when that is impossible.
int OpenRegularFile(const QString& path, int flags) {
    const int fd = OpenNoWait(path, flags);
    if (fd < 0) {
        return -1;
    }
    if (UsableState(fd) != SettingsFileState::Read) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The existing file can be used with full access: a regular file we can open for reading and
// writing, in a directory where the atomic replacement can create its temporary file.
bool CanUseExisting(const QString& path) {
    const int fd = OpenRegularFile(path, O_RDWR);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return ::access(Native(QFileInfo(path).absolutePath()).constData(), W_OK) == 0;
}

// Reads the whole file into `data` (empty when it does not exist), at most MAX_FILE_BYTES: a
// file that grows past that while it is read is too large as well. `reason` gets the system's
// word for an unreadable file.
SettingsFileState ReadFileData(const QString& path, std::string& data, std::string& reason) {
    data.clear();
    reason.clear();
    const int fd = OpenNoWait(path, O_RDONLY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return SettingsFileState::Missing;
        }
        reason = std::strerror(error);
        return SettingsFileState::Unreadable;
    }
    SettingsFileState state = UsableState(fd);
    char buffer[4096];
    while (state == SettingsFileState::Read) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            data.append(buffer, static_cast<std::size_t>(count));
            if (static_cast<long long>(data.size()) > CRegistrySettings::MAX_FILE_BYTES) {
                state = SettingsFileState::TooLarge;
            }
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            reason = std::strerror(errno);
            state = SettingsFileState::Unreadable;
        }
    }
    ::close(fd);
    if (state != SettingsFileState::Read) {
        data.clear();
    }
    return state;
}

}  // namespace

CRegistrySettings::CRegistrySettings() : CRegistrySettings(DefaultFilePath()) {}

CRegistrySettings::CRegistrySettings(const std::string& path) : filePath(path) {
    OpenOrCreate();
}

CRegistrySettings::CRegistrySettings(const std::string& path, ReadOnlyTag)
    : filePath(path), isReadOnly(true) {
    if (!filePath.empty()) {
        const int fd = OpenRegularFile(ToQString(filePath), O_RDONLY);
        isOpen = fd >= 0;
        if (isOpen) {
            ::close(fd);
        }
    }
}

CRegistrySettings CRegistrySettings::OpenReadOnly(const std::string& path) {
    return CRegistrySettings(path, ReadOnlyTag{});
}

CRegistrySettings::~CRegistrySettings() = default;

void CRegistrySettings::OpenOrCreate() {
    isOpen = false;
    wasCreated = false;
    if (!filePath.empty()) {
        const QString path = ToQString(filePath);
        if (Exists(path)) {
            isOpen = CanUseExisting(path);
        } else if (QDir().mkpath(QFileInfo(path).absolutePath())) {
            const std::lock_guard<std::mutex> guard(WriteMutex());
            QLockFile lock(LockPath(path));
            if (TakeLock(lock, LockPath(path))) {
                if (Exists(path)) {
                    // Another process created it meanwhile: opened, not created.
                    isOpen = CanUseExisting(path);
                } else {
                    QByteArray data;
                    ini_text::SetRootValue(data, NAME_R_SERIAL, DEFAULT_R_SERIAL);
                    ini_text::SetRootValue(data, NAME_FIRST_FREQ, DEFAULT_FIRST_FREQ);
                    ini_text::SetRootValue(data, NAME_SECOND_FREQ, DEFAULT_SECOND_FREQ);
                    ini_text::SetRootValue(data, NAME_REVERSE_INPUT, DEFAULT_REVERSE_INPUT);
                    isOpen = ReplaceFile(path, data);
                    wasCreated = isOpen;
                }
            }
        }
    }
    if (!isOpen) {
        ShowMessage(MessageStyle::Plain, FAILURE_CAPTION, FAILURE_TEXT);
    }
}

double SettingsSnapshot::ReadValue(const char* name) const {
    if (state != SettingsFileState::Read) {
        return -1.0;
    }
    const QByteArray text =
        QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    std::uint32_t value = 0;
    if (!ini_text::GetRootValue(text, name, value)) {
        return -1.0;
    }
    return static_cast<double>(value);
}

SettingsSnapshot CRegistrySettings::ReadSnapshot() const {
    SettingsSnapshot snapshot;
    if (filePath.empty()) {
        return snapshot;
    }
    snapshot.state = ReadFileData(ToQString(filePath), snapshot.data, snapshot.reason);
    if (!isOpen && !isReadOnly) {
        snapshot.data.clear();  // a failed store reads nothing
    }
    return snapshot;
}

double CRegistrySettings::ReadValue(const char* name) const {
    if ((!isOpen && !isReadOnly) || !ini_text::IsStorableName(name)) {
        return -1.0;
    }
    return ReadSnapshot().ReadValue(name);
}

int CRegistrySettings::WriteValue(const char* name, int value) {
    if (isReadOnly) {
        return WRITE_READ_ONLY;
    }
    if (!isOpen) {
        return WRITE_NO_CONTAINER;
    }
    if (!ini_text::IsStorableName(name)) {
        return WRITE_BAD_NAME;
    }
    const QString path = ToQString(filePath);
    const std::lock_guard<std::mutex> guard(WriteMutex());
    QLockFile lock(LockPath(path));
    if (!TakeLock(lock, LockPath(path))) {
        return WRITE_LOCK_FAILED;
    }
    // Read, modify and replace under the lock, so that no other writer's value is lost.
    std::string bytes;
    std::string reason;
    const SettingsFileState state = ReadFileData(path, bytes, reason);
    if (state != SettingsFileState::Read && state != SettingsFileState::Missing) {
        return WRITE_IO_FAILED;
    }
    QByteArray data = QByteArray::fromStdString(bytes);
    ini_text::SetRootValue(data, name, static_cast<std::uint32_t>(value));
    if (!ReplaceFile(path, data)) {
        return WRITE_IO_FAILED;
    }
    return WRITE_OK;
}

std::string CRegistrySettings::DefaultFilePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) {
        return {};
    }
    // "SOFTWARE\Brennadel\QX\Version 0.0.2" -> "Brennadel/QX/Version 0.0.2.conf"
    QStringList parts = QString::fromLatin1(KEY_PATH).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() &&
        parts.first().compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0) {
        parts.removeFirst();
    }
    const QString path =
        base + QLatin1Char('/') + parts.join(QLatin1Char('/')) + QStringLiteral(".conf");
    return QFile::encodeName(path).toStdString();
}
