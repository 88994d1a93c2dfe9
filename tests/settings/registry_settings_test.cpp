// The settings store against temporary XDG_CONFIG_HOME directories.
#include "settings/registry_settings.h"

#include "engine/message_sink.h"
#include "tests/support/first_run_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// environ is passed to posix_spawn, so helpers inherit this process's environment, including the
// XDG_CONFIG_HOME set in SetUp.
extern char** environ;

namespace {

// These are the four names the first run writes as defaults. They are used to check a failed store
// and a fresh file name by name.
const char* const kNames[] = {"R Serial", "First Freq", "Second Freq", "Reverse Input"};

using qx_test::kFirstRunContent;

// A record of each message sink call, so tests can count the messages and check their content.
struct ShownMessage {
    MessageStyle style;
    std::string caption;
    std::string text;
};

// A running helper process (tests/settings/settings_writer.cpp).
class Helper {
  public:
    // argv[0] is also the path posix_spawn runs, and each argv entry points into a string in all,
    // which outlives the spawn call. Stdout goes to a temporary file named by this process's id
    // and a counter, so concurrent helpers never share one. spawned stays false if posix_spawn
    // fails.
    explicit Helper(const std::vector<std::string>& args) {
        std::vector<std::string> all{QX_SETTINGS_WRITER};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        // exec-style argument vectors must end with a null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        output =
            QDir::temp()
                .filePath(
                    QStringLiteral("qx-settings-helper-%1-%2.out").arg(::getpid()).arg(counter++))
                .toStdString();
        // The open happens in the child before the program starts. It truncates any earlier file
        // of the same name and makes it readable only by the owner.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    // Waiting before removal reaps the child and means its output file is no longer being written.
    ~Helper() {
        Wait();
        std::remove(output.c_str());
    }

    // The exit status, or -1 when the helper did not run or did not exit normally.
    int Wait() {
        if (spawned && !status) {
            int raw = 0;
            status = (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
        }
        return status.value_or(-1);
    }

    // Whether the helper is still running (it is not reaped here).
    bool Running() const {
        if (!spawned || status) {
            return false;
        }
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Waits first so the output is complete. Surrounding whitespace is trimmed, and the result is
    // empty if the file cannot be opened.
    std::string Output() {
        Wait();
        QFile file(QString::fromStdString(output));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : "";
    }

    bool spawned = false;

  private:
    // The counter is shared by every Helper in this process, which gives each one a distinct
    // output file.
    static inline int counter = 0;
    pid_t pid = -1;
    std::string output;
    // The status stays empty until Wait has reaped the child.
    std::optional<int> status;
};

// Each test points XDG_CONFIG_HOME at its own empty temporary directory and collects messages
// instead of showing them. TearDown restores the environment.
class RegistrySettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(configHome.isValid());
        // The old value is copied into a std::string, because setenv may invalidate the pointer
        // getenv returned.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old != nullptr) {
            savedConfigHome = old;
        }
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()).constData(), 1);
        SetMessageSink(
            [this](MessageStyle style, const std::string& caption, const std::string& text) {
                messages.push_back({style, caption, text});
            });
    }

    void TearDown() override {
        // The sink, which captures this fixture, is replaced with an empty one before the fixture
        // and its message list go away.
        SetMessageSink({});
        if (savedConfigHome) {
            ::setenv("XDG_CONFIG_HOME", savedConfigHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    // This is where the store is expected to put its file under the temporary config home.
    QString ExpectedPath() const {
        return configHome.path() + QStringLiteral("/Brennadel/QX/Version 0.0.2.conf");
    }

    // A file that cannot be read gives a marker that differs from any expected content, including
    // the empty file.
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    static void WriteAll(const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(data), data.size());
    }

    // On failure the test is marked failed and a zeroed stat is returned.
    static struct stat Stat(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info;
    }

    // Everything in the settings directory but the settings file (temporary or lock files).
    QStringList Leftovers() const {
        QStringList entries =
            QFileInfo(ExpectedPath())
                .dir()
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        entries.removeAll(QFileInfo(ExpectedPath()).fileName());
        return entries;
    }

    // Exactly one message, with this fixed style, caption and text.
    void ExpectFailureMessageOnce() {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].style, MessageStyle::Plain);
        EXPECT_EQ(messages[0].caption, "Error...");
        EXPECT_EQ(messages[0].text, "Can't initialise registry information...");
    }

    // A failed store is not open, reads -1.0 and refuses writes. The read after each write shows
    // the write stored nothing.
    static void ExpectFailedStore(CRegistrySettings& settings) {
        EXPECT_FALSE(settings.IsOpen());
        for (const char* name : kNames) {
            EXPECT_EQ(settings.ReadValue(name), -1.0) << name;
            EXPECT_NE(settings.WriteValue(name, 1), 0) << name;
            EXPECT_EQ(settings.ReadValue(name), -1.0) << name;
        }
    }

    QTemporaryDir configHome;
    std::optional<std::string> savedConfigHome;
    std::vector<ShownMessage> messages;
};

// Both the static default path and the path of a constructed object resolve under XDG_CONFIG_HOME,
// and constructing the object creates the file.
TEST_F(RegistrySettingsTest, FileLivesUnderXdgConfigHome) {
    EXPECT_EQ(QString::fromStdString(CRegistrySettings::DefaultFilePath()), ExpectedPath());
    CRegistrySettings settings;
    EXPECT_EQ(QString::fromStdString(settings.FilePath()), ExpectedPath());
    EXPECT_TRUE(QFileInfo(ExpectedPath()).isFile());
}

// No QCoreApplication exists in this test binary, so the store must work without one.
TEST_F(RegistrySettingsTest, WorksWithoutAnApplicationObject) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    CRegistrySettings settings;
    EXPECT_TRUE(settings.IsOpen());
    EXPECT_EQ(settings.WriteValue("R Serial", 42), 0);
    EXPECT_EQ(settings.ReadValue("R Serial"), 42.0);
}

// The config directory does not exist beforehand. Constructing the store creates it and writes the
// four defaults with the exact bytes of the first-run content, with no message and no temporary or
// lock file left behind.
TEST_F(RegistrySettingsTest, FirstRunCreatesTheFileWithTheFourDefaultsInOrder) {
    ASSERT_FALSE(QFileInfo::exists(configHome.path() + QStringLiteral("/Brennadel")));
    CRegistrySettings settings;
    EXPECT_TRUE(settings.IsOpen());
    EXPECT_TRUE(settings.WasCreated());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(settings.ReadValue("R Serial"), 100000.0);
    EXPECT_EQ(settings.ReadValue("First Freq"), 100.0);
    EXPECT_EQ(settings.ReadValue("Second Freq"), 500.0);
    EXPECT_EQ(settings.ReadValue("Reverse Input"), 0.0);
    EXPECT_EQ(ReadAll(ExpectedPath()), QByteArray(kFirstRunContent));
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(' ')).toStdString();
}

// The first-run file must be readable by QSettings with exactly four keys. After QSettings has
// rewritten it, the store must still read every value.
TEST_F(RegistrySettingsTest, FirstRunFileIsWhatQSettingsReadsAndWrites) {
    { CRegistrySettings settings; }
    {
        QSettings qsettings(ExpectedPath(), QSettings::IniFormat);
        EXPECT_EQ(qsettings.allKeys().size(), 4);
        EXPECT_EQ(qsettings.value(QStringLiteral("R Serial")).toString(), QStringLiteral("100000"));
        EXPECT_EQ(qsettings.value(QStringLiteral("First Freq")).toString(), QStringLiteral("100"));
        EXPECT_EQ(qsettings.value(QStringLiteral("Second Freq")).toString(), QStringLiteral("500"));
        EXPECT_EQ(qsettings.value(QStringLiteral("Reverse Input")).toString(), QStringLiteral("0"));
        // 700u is an unsigned value, the same kind of number the store keeps.
        qsettings.setValue(QStringLiteral("Second Freq"), 700u);  // QSettings rewrites the file
        qsettings.sync();
        EXPECT_EQ(qsettings.status(), QSettings::NoError);
    }
    // QSettings writes the same lines (it sorts the keys when it rewrites a file).
    EXPECT_EQ(ReadAll(ExpectedPath()),
              QByteArray("[General]\nFirst%20Freq=100\nR%20Serial=100000\nReverse%20Input=0\n"
                         "Second%20Freq=700\n"));
    CRegistrySettings settings;
    EXPECT_EQ(settings.ReadValue("R Serial"), 100000.0);
    EXPECT_EQ(settings.ReadValue("First Freq"), 100.0);
    EXPECT_EQ(settings.ReadValue("Second Freq"), 700.0);
    EXPECT_EQ(settings.ReadValue("Reverse Input"), 0.0);
}

// Opening an existing file must not rewrite it. The inode, the modification time to the nanosecond
// and the bytes are all compared.
TEST_F(RegistrySettingsTest, LaterRunWritesNothing) {
    {
        CRegistrySettings first;
        ASSERT_EQ(first.WriteValue("R Serial", 4700), 0);
        ASSERT_EQ(first.WriteValue("Reverse Input", 1), 0);
    }
    const QByteArray before = ReadAll(ExpectedPath());
    const struct stat statBefore = Stat(ExpectedPath());
    ::usleep(20000);  // a rewrite would show in the modification time

    CRegistrySettings later;
    EXPECT_TRUE(later.IsOpen());
    EXPECT_FALSE(later.WasCreated());
    EXPECT_TRUE(messages.empty());
    const struct stat statAfter = Stat(ExpectedPath());
    EXPECT_EQ(statAfter.st_ino, statBefore.st_ino);
    EXPECT_EQ(statAfter.st_mtim.tv_sec, statBefore.st_mtim.tv_sec);
    EXPECT_EQ(statAfter.st_mtim.tv_nsec, statBefore.st_mtim.tv_nsec);
    EXPECT_EQ(ReadAll(ExpectedPath()), before);
    EXPECT_EQ(later.ReadValue("R Serial"), 4700.0);
    EXPECT_EQ(later.ReadValue("First Freq"), 100.0);
    EXPECT_EQ(later.ReadValue("Second Freq"), 500.0);
    EXPECT_EQ(later.ReadValue("Reverse Input"), 1.0);
}

// A value removed by hand reads as -1.0 and opening does not put it back. Only a missing file
// triggers the defaults.
TEST_F(RegistrySettingsTest, DeletedValueReadsMinusOneAndIsNotRecreated) {
    { CRegistrySettings first; }
    WriteAll(ExpectedPath(),
             "[General]\nR%20Serial=100000\nSecond%20Freq=500\nReverse%20Input=0\n");
    const QByteArray before = ReadAll(ExpectedPath());

    CRegistrySettings later;
    EXPECT_TRUE(later.IsOpen());
    EXPECT_EQ(later.ReadValue("First Freq"), -1.0);
    EXPECT_EQ(later.ReadValue("R Serial"), 100000.0);
    EXPECT_EQ(ReadAll(ExpectedPath()), before);

    // An empty file is an existing container too: no defaults.
    WriteAll(ExpectedPath(), "");
    CRegistrySettings empty;
    EXPECT_TRUE(empty.IsOpen());
    EXPECT_FALSE(empty.WasCreated());
    for (const char* name : kNames) {
        EXPECT_EQ(empty.ReadValue(name), -1.0) << name;
    }
    EXPECT_EQ(ReadAll(ExpectedPath()), QByteArray());
    // Until a write stores it.
    EXPECT_EQ(empty.WriteValue("First Freq", 250), 0);
    EXPECT_EQ(empty.ReadValue("First Freq"), 250.0);
    // The first write to an empty file adds the root header and the key.
    EXPECT_EQ(ReadAll(ExpectedPath()), QByteArray("[General]\nFirst%20Freq=250\n"));
}

// Names are matched exactly, including case and a trailing space. A differently cased name is a
// separate key.
TEST_F(RegistrySettingsTest, NamesDifferingOnlyInCaseDoNotMatch) {
    CRegistrySettings settings;
    EXPECT_EQ(settings.ReadValue("r serial"), -1.0);
    EXPECT_EQ(settings.ReadValue("R SERIAL"), -1.0);
    EXPECT_EQ(settings.ReadValue("first freq"), -1.0);
    EXPECT_EQ(settings.ReadValue("Reverse input"), -1.0);
    EXPECT_EQ(settings.ReadValue("R Serial "), -1.0);

    EXPECT_EQ(settings.WriteValue("r serial", 5), 0);
    EXPECT_EQ(settings.ReadValue("r serial"), 5.0);
    EXPECT_EQ(settings.ReadValue("R Serial"), 100000.0);

    // QSettings sees two keys as well: INI keys are case-sensitive on Linux.
    QSettings qsettings(ExpectedPath(), QSettings::IniFormat);
    EXPECT_EQ(qsettings.value(QStringLiteral("r serial")).toString(), QStringLiteral("5"));
    EXPECT_EQ(qsettings.value(QStringLiteral("R Serial")).toString(), QStringLiteral("100000"));
    EXPECT_FALSE(qsettings.contains(QStringLiteral("R SERIAL")));
}

// Writes take an int and store it as unsigned 32 bits. -1 becomes 2^32-1 = 4294967295, INT_MIN
// becomes 2^31 = 2147483648, and INT_MAX is unchanged.
TEST_F(RegistrySettingsTest, NegativeWritesReadBackUnsigned) {
    CRegistrySettings settings;
    EXPECT_EQ(settings.WriteValue("R Serial", -1), 0);
    EXPECT_EQ(settings.ReadValue("R Serial"), 4294967295.0);
    EXPECT_EQ(settings.WriteValue("First Freq", INT_MIN), 0);
    EXPECT_EQ(settings.ReadValue("First Freq"), 2147483648.0);
    EXPECT_EQ(settings.WriteValue("Second Freq", INT_MAX), 0);
    EXPECT_EQ(settings.ReadValue("Second Freq"), 2147483647.0);
    EXPECT_TRUE(ReadAll(ExpectedPath()).contains("R%20Serial=4294967295\n"));
}

// Text, a negative number, 2^32 and a fraction all read as -1.0, while the valid keys around them
// still read correctly.
TEST_F(RegistrySettingsTest, MalformedValueReadsMinusOneAndHidesNothing) {
    { CRegistrySettings first; }
    WriteAll(ExpectedPath(),
             "[General]\n"
             "R%20Serial=a long string value that a registry walk would have stopped at\n"
             "First%20Freq=100\n"
             "Second%20Freq=-5\n"
             "Reverse%20Input=1\n"
             "Big=4294967296\n"
             "Half=1.5\n");
    CRegistrySettings settings;
    EXPECT_EQ(settings.ReadValue("R Serial"), -1.0);
    EXPECT_EQ(settings.ReadValue("First Freq"), 100.0);
    EXPECT_EQ(settings.ReadValue("Second Freq"), -1.0);
    EXPECT_EQ(settings.ReadValue("Reverse Input"), 1.0);
    EXPECT_EQ(settings.ReadValue("Big"), -1.0);
    EXPECT_EQ(settings.ReadValue("Half"), -1.0);
    // Writing over a malformed value mends it and leaves the rest.
    EXPECT_EQ(settings.WriteValue("R Serial", 100000), 0);
    EXPECT_EQ(settings.ReadValue("R Serial"), 100000.0);
    EXPECT_EQ(settings.ReadValue("Reverse Input"), 1.0);
    EXPECT_EQ(settings.ReadValue("Half"), -1.0);
}

// Unknown, null and empty names read -1.0. Null, empty and '/'-containing names are refused with
// WRITE_BAD_NAME, and the file keeps its first-run bytes.
TEST_F(RegistrySettingsTest, UnknownAndUnstorableNames) {
    CRegistrySettings settings;
    EXPECT_EQ(settings.ReadValue("Third Freq"), -1.0);
    EXPECT_EQ(settings.ReadValue(nullptr), -1.0);
    EXPECT_EQ(settings.ReadValue(""), -1.0);
    EXPECT_EQ(settings.WriteValue(nullptr, 1), CRegistrySettings::WRITE_BAD_NAME);
    EXPECT_EQ(settings.WriteValue("", 1), CRegistrySettings::WRITE_BAD_NAME);
    EXPECT_EQ(settings.WriteValue("Group/R Serial", 1), CRegistrySettings::WRITE_BAD_NAME);
    EXPECT_EQ(settings.ReadValue("Group/R Serial"), -1.0);
    EXPECT_EQ(ReadAll(ExpectedPath()), QByteArray(kFirstRunContent));
}

// The mode is changed to 0640 before the write. A new inode with the same mode shows the file was
// replaced by a rename and the mode carried over. The keys keep their order, since the value is
// edited in place rather than sorted.
TEST_F(RegistrySettingsTest, WriteReplacesTheFileAtomicallyAndKeepsItsMode) {
    CRegistrySettings settings;
    ASSERT_EQ(::chmod(QFile::encodeName(ExpectedPath()).constData(), 0640), 0);
    const struct stat before = Stat(ExpectedPath());
    EXPECT_EQ(settings.WriteValue("Second Freq", 1000), 0);
    const struct stat after = Stat(ExpectedPath());
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old, not rewritten
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(ExpectedPath()),
              QByteArray("[General]\nR%20Serial=100000\nFirst%20Freq=100\nSecond%20Freq=1000\n"
                         "Reverse%20Input=0\n"));
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(' ')).toStdString();
}

// Forty padding keys make the file about 1 kB, larger than the helper's 400-byte limit for a
// single file. The write then fails partway, and the old file must stay byte-for-byte the same
// with no temporary file left.
TEST_F(RegistrySettingsTest, FullDiskMidWriteLeavesTheOldFileWhole) {
    {
        CRegistrySettings settings;
        for (int i = 0; i < 40; ++i) {  // a file of about 1 kB
            ASSERT_EQ(settings.WriteValue(("Padding " + std::to_string(i)).c_str(), 1000000 + i),
                      0);
        }
    }
    const QByteArray before = ReadAll(ExpectedPath());
    // This confirms the file is well above the 400-byte limit, so the limited write cannot fit.
    ASSERT_GT(before.size(), 900);
    // The helper may write files of at most 400 bytes: enough for the lock file, not for the
    // new settings file, as when the disk fills up during the write.
    Helper helper({"limited-write", ExpectedPath().toStdString(), "R Serial", "123", "400"});
    ASSERT_TRUE(helper.spawned);
    // The helper's exit status is the store's write result, so the failed write must end with
    // WRITE_IO_FAILED.
    EXPECT_EQ(helper.Wait(), CRegistrySettings::WRITE_IO_FAILED) << helper.Output();
    EXPECT_EQ(ReadAll(ExpectedPath()), before);
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(' ')).toStdString();
    // With room for the file the same write goes through.
    Helper roomy({"limited-write", ExpectedPath().toStdString(), "R Serial", "123", "100000"});
    EXPECT_EQ(roomy.Wait(), 0) << roomy.Output();
    CRegistrySettings settings;
    EXPECT_EQ(settings.ReadValue("R Serial"), 123.0);
    EXPECT_EQ(settings.ReadValue("Padding 39"), 1000039.0);
}

// XDG_CONFIG_HOME points at a regular file, so no directory can be created under it. Opening fails
// with exactly one message, later reads and writes add none, and the blocking file is not touched.
// TearDown restores the variable.
TEST_F(RegistrySettingsTest, PathThroughARegularFileFailsWithOneMessage) {
    const QString blocker = configHome.filePath(QStringLiteral("not-a-directory"));
    WriteAll(blocker, "plain file\n");
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(blocker).constData(), 1);

    CRegistrySettings settings;
    ExpectFailureMessageOnce();
    ExpectFailedStore(settings);
    EXPECT_EQ(settings.WriteValue("R Serial", 1), CRegistrySettings::WRITE_NO_CONTAINER);
    EXPECT_EQ(messages.size(), 1u);  // reads and writes show nothing more
    EXPECT_EQ(ReadAll(blocker), QByteArray("plain file\n"));
}

TEST_F(RegistrySettingsTest, DirectoryWhereTheFileShouldBeFailsWithOneMessage) {
    // A directory sits at the file's path, so the store cannot create its file there.
    ASSERT_TRUE(QDir().mkpath(ExpectedPath()));

    CRegistrySettings settings;
    ExpectFailureMessageOnce();
    ExpectFailedStore(settings);
    EXPECT_TRUE(QFileInfo(ExpectedPath()).isDir());
    EXPECT_TRUE(QDir(ExpectedPath()).isEmpty());
    EXPECT_EQ(messages.size(), 1u);

    // The failure lasts for the object, as a null key does, even when the way is cleared.
    ASSERT_TRUE(QDir(ExpectedPath()).removeRecursively());
    EXPECT_NE(settings.WriteValue("R Serial", 1), 0);
    EXPECT_FALSE(QFileInfo::exists(ExpectedPath()));
    // And the next start creates the file.
    CRegistrySettings next;
    EXPECT_TRUE(next.WasCreated());
    EXPECT_EQ(messages.size(), 1u);
}

// An explicit path has its missing parent directories created and gets the first-run content, and
// the default path is left untouched. An empty path fails with a single message.
TEST_F(RegistrySettingsTest, ExplicitFilePath) {
    const QString path = configHome.filePath(QStringLiteral("a/b/explicit.conf"));
    CRegistrySettings settings(QFile::encodeName(path).toStdString());
    EXPECT_TRUE(settings.WasCreated());
    EXPECT_EQ(ReadAll(path), QByteArray(kFirstRunContent));
    EXPECT_FALSE(QFileInfo::exists(ExpectedPath()));

    CRegistrySettings nowhere(std::string{});
    ExpectFailureMessageOnce();
    ExpectFailedStore(nowhere);
}

// A read-only view with no file yet is not open, reads -1.0, refuses writes with WRITE_READ_ONLY,
// and creates nothing, not even a directory, while showing no message.
TEST_F(RegistrySettingsTest, ReadOnlyViewCreatesNothing) {
    CRegistrySettings view = CRegistrySettings::OpenReadOnly();
    EXPECT_TRUE(view.IsReadOnly());
    EXPECT_FALSE(view.IsOpen());
    for (const char* name : kNames) {
        EXPECT_EQ(view.ReadValue(name), -1.0) << name;
    }
    EXPECT_EQ(view.WriteValue("R Serial", 1), CRegistrySettings::WRITE_READ_ONLY);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QDir(configHome.path()).isEmpty());

    // It sees the file once the program has made it, and every later write.
    CRegistrySettings program;
    EXPECT_EQ(view.ReadValue("R Serial"), 100000.0);
    ASSERT_EQ(program.WriteValue("R Serial", 2200), 0);
    EXPECT_EQ(view.ReadValue("R Serial"), 2200.0);
    EXPECT_EQ(view.ReadValue("Second Freq"), 500.0);

    const QByteArray before = ReadAll(ExpectedPath());
    CRegistrySettings existing =
        CRegistrySettings::OpenReadOnly(CRegistrySettings::DefaultFilePath());
    // An existing file opens read-only, yet writes are still refused and the bytes stay the same.
    EXPECT_TRUE(existing.IsOpen());
    EXPECT_EQ(existing.WriteValue("R Serial", 1), CRegistrySettings::WRITE_READ_ONLY);
    EXPECT_EQ(ReadAll(ExpectedPath()), before);

    // A directory where the file should be: still no message and -1.0.
    const QString dirPath = configHome.filePath(QStringLiteral("dir.conf"));
    ASSERT_TRUE(QDir().mkpath(dirPath));
    CRegistrySettings onDir =
        CRegistrySettings::OpenReadOnly(QFile::encodeName(dirPath).toStdString());
    EXPECT_FALSE(onDir.IsOpen());
    EXPECT_EQ(onDir.ReadValue("R Serial"), -1.0);
    EXPECT_TRUE(messages.empty());
}

// Four helpers try to create the file at the same moment. Each one reports "created" or "opened",
// exactly one reports "created", and the file holds the first-run bytes with no leftovers.
TEST_F(RegistrySettingsTest, TwoProcessesStartingAtOnceCreateTheFileOnce) {
    std::vector<std::unique_ptr<Helper>> helpers;
    for (int i = 0; i < 4; ++i) {
        helpers.push_back(std::make_unique<Helper>(
            std::vector<std::string>{"create", ExpectedPath().toStdString()}));
    }
    int created = 0;
    for (auto& helper : helpers) {
        ASSERT_TRUE(helper->spawned);
        EXPECT_EQ(helper->Wait(), 0);
        const std::string output = helper->Output();
        EXPECT_TRUE(output == "created" || output == "opened") << output;
        created += output == "created" ? 1 : 0;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ReadAll(ExpectedPath()), QByteArray(kFirstRunContent));
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(' ')).toStdString();
}

// Helpers a and b each own one key and count it upward, while c and d fight over First Freq. The
// test process keeps reading all the while: a step back in a or b would reveal a lost update or a
// torn file.
TEST_F(RegistrySettingsTest, TwoProcessesWritingAtOnceNeverCorruptTheFile) {
    CRegistrySettings settings;
    const std::string path = ExpectedPath().toStdString();
    constexpr int kWrites = 60;
    // Each process counts up its own value (no one else writes it, so it may never go back:
    // a lost update would show as a step back) and both fight over "First Freq".
    Helper a({"write", path, "R Serial", "1000000", std::to_string(kWrites)});
    Helper b({"write", path, "Second Freq", "2000000", std::to_string(kWrites)});
    Helper c({"write", path, "First Freq", "3000000", std::to_string(kWrites)});
    Helper d({"write", path, "First Freq", "4000000", std::to_string(kWrites)});
    ASSERT_TRUE(a.spawned && b.spawned && c.spawned && d.spawned);

    // Meanwhile this process reads: every read sees a whole file.
    double lastA = 100000.0;
    double lastB = 500.0;
    int reads = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool running = true;
    while (running && std::chrono::steady_clock::now() < deadline) {
        // running is computed before the reads, so at least one full round of reads happens after
        // every helper has exited.
        running = a.Running() || b.Running() || c.Running() || d.Running();
        const double valueA = settings.ReadValue("R Serial");
        const double valueB = settings.ReadValue("Second Freq");
        const double first = settings.ReadValue("First Freq");
        ASSERT_GE(valueA, lastA) << static_cast<long long>(valueA) << " after "
                                 << static_cast<long long>(lastA) << ", read " << reads;
        ASSERT_GE(valueB, lastB) << static_cast<long long>(valueB) << " after "
                                 << static_cast<long long>(lastB) << ", read " << reads;
        // First Freq is either the default 100 or a value from one of the two counting ranges, for
        // example 3000000 to 3000059 for c.
        ASSERT_TRUE(first == 100.0 || (first >= 3000000.0 && first < 3000000.0 + kWrites) ||
                    (first >= 4000000.0 && first < 4000000.0 + kWrites))
            << static_cast<long long>(first);
        // No helper writes Reverse Input, so any other value would mean a corrupt file.
        ASSERT_EQ(settings.ReadValue("Reverse Input"), 0.0);
        lastA = valueA;
        lastB = valueB;
        ++reads;
    }
    EXPECT_GT(reads, 1);
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    EXPECT_EQ(c.Wait(), 0);
    EXPECT_EQ(d.Wait(), 0);

    // No write was lost: each process's last value is there, and the file is whole.
    EXPECT_EQ(settings.ReadValue("R Serial"), 1000000.0 + kWrites - 1);
    EXPECT_EQ(settings.ReadValue("Second Freq"), 2000000.0 + kWrites - 1);
    const double first = settings.ReadValue("First Freq");
    // Either c or d may have written First Freq last.
    EXPECT_TRUE(first == 3000000.0 + kWrites - 1 || first == 4000000.0 + kWrites - 1) << first;
    EXPECT_EQ(settings.ReadValue("Reverse Input"), 0.0);
    QSettings qsettings(ExpectedPath(), QSettings::IniFormat);
    EXPECT_EQ(qsettings.status(), QSettings::NoError);
    // QSettings parses the final file without error and finds exactly the four keys.
    EXPECT_EQ(qsettings.allKeys().size(), 4);
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(' ')).toStdString();
}

}  // namespace
