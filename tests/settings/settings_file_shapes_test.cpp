// Whatever stands at the settings file's path, the store neither waits nor reads more than a
// file it could have written: the program's store reports anything else as unusable once, and
// a read-only view tells what it found.
#include "settings/registry_settings.h"

#include "engine/message_sink.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

constexpr long long kLimit = CRegistrySettings::MAX_FILE_BYTES;

const QByteArray kValues =
    "[General]\nR%20Serial=47000\nFirst%20Freq=200\nSecond%20Freq=700\nReverse%20Input=1\n";

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// The settings with comment lines after them, `size` bytes in all.
QByteArray PaddedValues(long long size) {
    QByteArray data = kValues;
    while (data.size() < size) {
        const qsizetype room = static_cast<qsizetype>(size) - data.size();
        data += room > 80 ? QByteArray(";") + QByteArray(78, 'x') + '\n' : QByteArray(room, '\n');
    }
    return data;
}

// Runs `call` on its own thread. Should it still wait on the pipe at `fifo` after a generous
// grace (a store that opens a pipe without a writer waits for ever), a writer is opened so that
// it returns, and false is returned.
bool ReturnsWithoutWaiting(const QString& fifo, const std::function<void()>& call) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool returned = done.load();
    if (!returned && !fifo.isEmpty()) {
        const int writer = ::open(Native(fifo).constData(), O_WRONLY | O_NONBLOCK);
        worker.join();
        if (writer >= 0) {
            ::close(writer);
        }
    } else {
        worker.join();
    }
    return returned;
}

struct ShapeCase {
    const char* name;
    // Puts the shape at `path`; `dir` is a scratch folder beside it.
    std::function<void(const QString& path, const QString& dir)> make;
    bool usable;  // the program's store opens it (and shows no message)
    SettingsFileState viewState;
    double rSerial;  // as read through the view
    bool needsUnprivileged = false;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsFileShapes : public ::testing::TestWithParam<ShapeCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old != nullptr) {
            savedHome = old;
        }
        ::setenv("XDG_CONFIG_HOME", Native(home.path()).constData(), 1);
        SetMessageSink([this](MessageStyle, const std::string&, const std::string& text) {
            messages.push_back(text);
        });
        path = QString::fromStdString(CRegistrySettings::DefaultFilePath());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        scratch = home.filePath(QStringLiteral("scratch"));
        ASSERT_TRUE(QDir().mkpath(scratch));
    }
    void TearDown() override {
        SetMessageSink({});
        if (savedHome) {
            ::setenv("XDG_CONFIG_HOME", savedHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        ::chmod(Native(path).constData(), 0600);  // so that the folder can be removed
    }

    // The pipe at the path (or behind a link there), to free a store that waits on it.
    QString Fifo() const {
        struct stat info {};
        const bool fifo = ::stat(Native(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
        return fifo ? path : QString();
    }

    QTemporaryDir home;
    std::optional<std::string> savedHome;
    std::vector<std::string> messages;
    QString path;
    QString scratch;
};

TEST_P(SettingsFileShapes, NeverWaitsAndReportsAnUnusableFileOnce) {
    const ShapeCase& c = GetParam();
    if (c.needsUnprivileged && ::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind this user";
    }
    ASSERT_NO_FATAL_FAILURE(c.make(path, scratch));

    // The read-only view, as qx-cli makes it.
    SettingsSnapshot snapshot;
    bool viewOpen = false;
    ASSERT_TRUE(ReturnsWithoutWaiting(Fifo(), [&] {
        const CRegistrySettings view = CRegistrySettings::OpenReadOnly();
        viewOpen = view.IsOpen();
        snapshot = view.ReadSnapshot();
    })) << "the read-only view waited on the pipe";
    EXPECT_EQ(snapshot.State(), c.viewState);
    EXPECT_EQ(viewOpen, c.viewState == SettingsFileState::Read);
    EXPECT_EQ(snapshot.ReadValue(CRegistrySettings::NAME_R_SERIAL), c.rSerial);
    EXPECT_EQ(snapshot.Reason().empty(), c.viewState != SettingsFileState::Unreadable);
    EXPECT_TRUE(messages.empty());

    // The program's store, as qx makes it.
    bool open = false;
    double rSerial = 0.0;
    int written = -1;
    ASSERT_TRUE(ReturnsWithoutWaiting(Fifo(), [&] {
        CRegistrySettings store;
        open = store.IsOpen();
        rSerial = store.ReadValue(CRegistrySettings::NAME_R_SERIAL);
        written = store.WriteValue(CRegistrySettings::NAME_FIRST_FREQ, 300);
    })) << "the store waited on the pipe";
    EXPECT_EQ(open, c.usable);
    if (c.usable) {
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(rSerial, c.rSerial);
        EXPECT_EQ(written, CRegistrySettings::WRITE_OK);
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], CRegistrySettings::FAILURE_TEXT);
        EXPECT_EQ(rSerial, -1.0);
        EXPECT_EQ(written, CRegistrySettings::WRITE_NO_CONTAINER);
    }
}

// QLockFile reads a lock file it finds to learn who holds it: a pipe there must fail the lock,
// not keep the writer waiting.
TEST_F(SettingsFileShapes, PipeAtTheLockFileFailsTheWriteWithoutWaiting) {
    const QString lock = path + QStringLiteral(".lock");
    ASSERT_EQ(::mkfifo(Native(lock).constData(), 0600), 0);
    bool created = true;
    ASSERT_TRUE(ReturnsWithoutWaiting(lock, [&] { created = CRegistrySettings().IsOpen(); }));
    EXPECT_FALSE(created);  // creating the file takes the lock
    ASSERT_EQ(messages.size(), 1u);

    WriteAll(path, kValues);
    int written = -1;
    double rSerial = 0.0;
    ASSERT_TRUE(ReturnsWithoutWaiting(lock, [&] {
        CRegistrySettings store;
        rSerial = store.ReadValue(CRegistrySettings::NAME_R_SERIAL);
        written = store.WriteValue(CRegistrySettings::NAME_R_SERIAL, 1000);
    }));
    EXPECT_EQ(rSerial, 47000.0);
    EXPECT_EQ(written, CRegistrySettings::WRITE_LOCK_FAILED);
    EXPECT_EQ(messages.size(), 1u);
}

void MakeFifo(const QString& at) {
    ASSERT_EQ(::mkfifo(Native(at).constData(), 0600), 0);
}

void Link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(Native(target).constData(), Native(at).constData()), 0);
}

const ShapeCase kCases[] = {
    {"pipe", [](const QString& path, const QString&) { MakeFifo(path); }, false,
     SettingsFileState::NotAFile, -1.0},
    {"link to a pipe",
     [](const QString& path, const QString& dir) {
         MakeFifo(dir + "/fifo");
         Link(dir + "/fifo", path);
     },
     false, SettingsFileState::NotAFile, -1.0},
    {"directory", [](const QString& path, const QString&) { ASSERT_TRUE(QDir().mkpath(path)); },
     false, SettingsFileState::NotAFile, -1.0},
    {"link to a device", [](const QString& path, const QString&) { Link("/dev/zero", path); },
     false, SettingsFileState::NotAFile, -1.0},
    {"one byte over the limit",
     [](const QString& path, const QString&) { WriteAll(path, PaddedValues(kLimit + 1)); }, false,
     SettingsFileState::TooLarge, -1.0},
    {"212 MB, sparse",
     [](const QString& path, const QString&) {
         WriteAll(path, kValues);
         ASSERT_EQ(::truncate(Native(path).constData(), 212000000), 0);
     },
     false, SettingsFileState::TooLarge, -1.0},
    {"exactly the limit",
     [](const QString& path, const QString&) { WriteAll(path, PaddedValues(kLimit)); }, true,
     SettingsFileState::Read, 47000.0},
    {"binary junk",
     [](const QString& path, const QString&) {
         QByteArray junk;
         std::uint32_t x = 2463534242u;
         for (int i = 0; i < 70000; ++i) {
             x ^= x << 13;
             x ^= x >> 17;
             x ^= x << 5;
             junk += static_cast<char>(x & 0xFF);
         }
         WriteAll(path, junk);
     },
     true, SettingsFileState::Read, -1.0},
    {"values among junk lines",
     [](const QString& path, const QString&) {
         WriteAll(path, QByteArray("\x01\x02garbage\0\xff=\n", 14) + kValues + "[x\n\"\n");
     },
     true, SettingsFileState::Read, 47000.0},
    {"no read permission",
     [](const QString& path, const QString&) {
         WriteAll(path, kValues);
         ASSERT_EQ(::chmod(Native(path).constData(), 0), 0);
     },
     false, SettingsFileState::Unreadable, -1.0, true},
    {"dangling link", [](const QString& path, const QString& dir) { Link(dir + "/nothing", path); },
     false, SettingsFileState::Missing, -1.0},
    {"link loop", [](const QString& path, const QString&) { Link(path, path); }, false,
     SettingsFileState::Unreadable, -1.0},
};

INSTANTIATE_TEST_SUITE_P(Shapes, SettingsFileShapes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& param) {
                             std::string name;
                             for (const char ch : std::string(param.param.name)) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

}  // namespace
