#pragma once

#include <string>

// What one read found at the settings file's path.
enum class SettingsFileState {
    Read,        // a regular file, read whole
    Missing,     // nothing there, or no configuration directory is known
    NotAFile,    // a directory, pipe, device or socket, or a link to one
    TooLarge,    // larger than CRegistrySettings::MAX_FILE_BYTES
    Unreadable,  // cannot be opened or read (permissions, a file where a directory should be)
};

// The settings file as one read found it: the file is read once, however many values are then
// asked of it. Read-only after it is made.
class SettingsSnapshot {
  public:
    // What stood at the path. Any thread.
    SettingsFileState State() const { return state; }
    // Why an unreadable file could not be read, as the system says it; empty otherwise. Any
    // thread.
    const std::string& Reason() const { return reason; }
    // The named value, as CRegistrySettings::ReadValue gives it, from this read: -1.0 unless
    // the file was read and holds it. Any thread.
    double ReadValue(const char* name) const;

  private:
    friend class CRegistrySettings;
    SettingsFileState state = SettingsFileState::Missing;
    std::string reason;
    std::string data;  // the file's bytes when State() is Read
};

// The settings store: four named unsigned 32-bit values kept between runs.
//
// Linux has no registry. The container named by the key path "SOFTWARE\Brennadel\QX\Version 0.0.2"
// is a per-user INI file in QSettings' format:
//
//     $XDG_CONFIG_HOME/Brennadel/QX/Version 0.0.2.conf     (XDG_CONFIG_HOME defaults to ~/.config)
//
// The leading "SOFTWARE" of the key path is the registry's hive convention and is dropped; the
// other components become directories and the file name, as QSettings itself maps organisation
// and application names. Values are stored in the [General] section as decimal text, for
// example "R%20Serial=100000" (QSettings writes a space in a key as %20). QSettings reads the
// file as it is; the store reads and edits it itself (ini_text.h), because QSettings' per-process
// cache loses other processes' writes (see registry_settings.cpp).
//
// Rules:
// - The constructor opens the file, or creates it with the four defaults in this order
//   ("R Serial" 100000, "First Freq" 100, "Second Freq" 500, "Reverse Input" 0) when it does not
//   exist. An existing file is never given defaults, even if values are missing from it.
// - When the file can be neither opened (read and write) nor created, the constructor shows
//   "Can't initialise registry information..." with the caption "Error..." once through the
//   engine's message sink (MessageStyle::Plain); afterwards every read gives -1.0 and every write
//   fails.
// - Names are compared exactly (case-sensitive, byte for byte as UTF-8). A name that is empty,
//   null, contains '/' (QSettings' group separator) or is not valid UTF-8 can never be stored:
//   it reads -1.0 and writes fail.
// - ReadValue returns the stored whole number 0 .. 4 294 967 295 as an exact double, or -1.0
//   when the value is missing or is not such a number (a malformed value reads -1.0 on its
//   own and hides no other value).
// - WriteValue stores the 32 bits of the int, read back unsigned (-1 reads 4 294 967 295.0).
//   A write is atomic (the new file replaces the old by rename; a crash or a full disk leaves
//   the old file whole) and durable (file and directory are fsync'ed) when it returns.
//   Writes from several processes are serialised by a QLockFile next to the settings file
//   ("<file>.lock", the name QSettings uses too); no write loses another's value. Reads take no
//   lock: they always see a whole file, the one before or the one after a write.
// - A write to a file that was deleted after the constructor creates it again with that value
//   alone.
//
// - Only a regular file of at most MAX_FILE_BYTES is used; a file that is larger than any the
//   store writes, or a directory, pipe, device or socket at the path (or a link to one), counts
//   as a file that can be neither opened nor created. Nothing at the path is ever opened in a
//   way that could wait (a pipe with no writer, a terminal); anything but a regular file at the
//   lock file's path fails the lock.
//
// No QCoreApplication is needed. The header is free of Qt so that any front end can include it.
// One thread at a time per object; writes from several threads of one
// process are serialised all the same.
class CRegistrySettings {
  public:
    // The key path that names the settings file.
    static constexpr const char* KEY_PATH = "SOFTWARE\\Brennadel\\QX\\Version 0.0.2";

    // The four value names (exact spelling and case) and their defaults.
    static constexpr const char* NAME_R_SERIAL = "R Serial";            // milliohms
    static constexpr const char* NAME_FIRST_FREQ = "First Freq";        // hertz
    static constexpr const char* NAME_SECOND_FREQ = "Second Freq";      // hertz
    static constexpr const char* NAME_REVERSE_INPUT = "Reverse Input";  // 1 swapped, else 0
    static constexpr int DEFAULT_R_SERIAL = 100000;
    static constexpr int DEFAULT_FIRST_FREQ = 100;
    static constexpr int DEFAULT_SECOND_FREQ = 500;
    static constexpr int DEFAULT_REVERSE_INPUT = 0;

    // The failure message of the constructor.
    static constexpr const char* FAILURE_CAPTION = "Error...";
    static constexpr const char* FAILURE_TEXT = "Can't initialise registry information...";

    // Results of WriteValue: 0 on success, one of the others on failure.
    static constexpr int WRITE_OK = 0;
    static constexpr int WRITE_NO_CONTAINER = 1;  // the constructor could neither open nor create
    static constexpr int WRITE_READ_ONLY = 2;     // object made by OpenReadOnly
    static constexpr int WRITE_BAD_NAME = 3;      // null, empty, contains '/', or not UTF-8
    static constexpr int WRITE_LOCK_FAILED = 4;   // the writers' lock file could not be taken
    static constexpr int WRITE_IO_FAILED = 5;     // the new file could not be written or renamed

    // The largest file the store reads: no file it writes comes near it.
    static constexpr long long MAX_FILE_BYTES = 1024 * 1024;

    // The program's store: opens or creates DefaultFilePath() as described above.
    CRegistrySettings();

    // The same on an explicit file (tests, tools). Opens or creates it, defaults when created,
    // the failure message when neither works.
    explicit CRegistrySettings(const std::string& filePath);

    // A read-only view for the command-line tool: creates no file or directory, writes nothing,
    // shows no message. Reads give what the file holds at the time of each read (-1.0 for every
    // value while it does not exist); every write returns WRITE_READ_ONLY. IsOpen() tells whether
    // the file existed as a readable regular file of a usable size when the view was made.
    static CRegistrySettings OpenReadOnly(const std::string& filePath = DefaultFilePath());

    CRegistrySettings(const CRegistrySettings&) = default;
    CRegistrySettings& operator=(const CRegistrySettings&) = default;
    CRegistrySettings(CRegistrySettings&&) = default;
    CRegistrySettings& operator=(CRegistrySettings&&) = default;

    // Does nothing: there is no handle to close.
    virtual ~CRegistrySettings();

    // The named value as an exact double 0 .. 4 294 967 295, or -1.0 (see above).
    double ReadValue(const char* name) const;

    // The whole file in one read, with what was found at the path. A store whose constructor
    // failed gives the state found but no values. Any thread that may read the store.
    SettingsSnapshot ReadSnapshot() const;

    // Stores the value's 32 bits under the name, creating or replacing it. 0 on success.
    int WriteValue(const char* name, int value);

    // Whether the container was opened or created (false after the failure message; for a
    // read-only view, whether the file existed).
    bool IsOpen() const { return isOpen; }
    // Whether this object created the file (and wrote the defaults).
    bool WasCreated() const { return wasCreated; }
    bool IsReadOnly() const { return isReadOnly; }
    const std::string& FilePath() const { return filePath; }

    // $XDG_CONFIG_HOME/Brennadel/QX/Version 0.0.2.conf, XDG_CONFIG_HOME defaulting to ~/.config
    // (Qt's QStandardPaths::GenericConfigLocation). Empty when no configuration directory is
    // known.
    static std::string DefaultFilePath();

  private:
    struct ReadOnlyTag {};
    CRegistrySettings(const std::string& filePath, ReadOnlyTag);
    void OpenOrCreate();

    std::string filePath;     // the settings file
    bool isOpen = false;      // opened or created (read-only view: existed)
    bool wasCreated = false;  // this object created the file with the defaults
    bool isReadOnly = false;  // made by OpenReadOnly
};
