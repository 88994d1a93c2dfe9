// The sound card's values in the settings file, beside the four values of the meter's dialog.
#include "settings/sound_card_settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/first_run_settings.h"

namespace {

using qx_test::kFirstRunContent;

class SoundCardSettingsTest : public ::testing::Test {
  protected:
    std::string Path() const { return dir.filePath(QStringLiteral("settings.conf")).toStdString(); }

    QByteArray Contents() const {
        QFile file(QString::fromStdString(Path()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    void Write(const QByteArray& data) const {
        QFile file(QString::fromStdString(Path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(data), data.size());
    }

    QTemporaryDir dir;
};

// A choice comes back as written, QSettings reads it as strings and numbers, and the dialog's
// four values keep their lines, their order and their bytes ahead of the new ones.
TEST_F(SoundCardSettingsTest, ChoiceComesBackAndLeavesTheDialogValuesAlone) {
    CRegistrySettings store(Path());
    ASSERT_TRUE(store.WasCreated());
    const StoredSoundCard chosen{
        "ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)", "ALSA", "pulse", 96000, -12.5};
    ASSERT_EQ(WriteSoundCard(store, chosen), CRegistrySettings::WRITE_OK);
    EXPECT_EQ(ReadSoundCard(store), chosen);
    EXPECT_EQ(ReadSoundCard(CRegistrySettings::OpenReadOnly(Path())), chosen);
    EXPECT_TRUE(Contents().startsWith(kFirstRunContent)) << Contents().toStdString();

    QSettings qt(QString::fromStdString(Path()), QSettings::IniFormat);
    EXPECT_EQ(qt.value(QStringLiteral("Output Device")).toString(),
              QStringLiteral("HDA Intel PCH: ALC892 Analog (hw:0,0)"));
    EXPECT_EQ(qt.value(QStringLiteral("Input Host API")).toString(), QStringLiteral("ALSA"));
    EXPECT_EQ(qt.value(QStringLiteral("Sample Rate")).toInt(), 96000);
    EXPECT_EQ(qt.value(QStringLiteral("Output Attenuation")).toInt(), 125);
    EXPECT_EQ(qt.value(QStringLiteral("R Serial")).toInt(), 100000);

    // Back to the defaults: empty names, which the file keeps as empty values.
    ASSERT_EQ(WriteSoundCard(store, StoredSoundCard{}), CRegistrySettings::WRITE_OK);
    EXPECT_EQ(ReadSoundCard(store), StoredSoundCard{});
}

TEST_F(SoundCardSettingsTest, AbsentOrUnusableValuesReadAsTheDefaults) {
    struct Case {
        const char* lines;
        StoredSoundCard expected;
    };
    const Case cases[] = {
        {"", {}},
        {"Sample%20Rate=48000\nOutput%20Attenuation=400\n", {"", "", "", "", 48000, -40.0}},
        {"Sample%20Rate=fast\nOutput%20Attenuation=-5\n", {}},
        {"Sample%20Rate=0\nOutput%20Attenuation=1.5\n", {}},
        {"Sample%20Rate=4294967295\n", {}},
        // Stored as written, even out of range: the front end judges the level and the rate.
        {"Sample%20Rate=12345\nOutput%20Attenuation=1000\n", {"", "", "", "", 12345, -100.0}},
        // A list is no device name.
        {"Output%20Device=a, b\nInput%20Device=\"a, b\"\n", {"", "", "", "a, b", 44100, 0.0}},
    };
    for (const Case& c : cases) {
        Write(QByteArray(kFirstRunContent) + c.lines);
        const CRegistrySettings store(Path());
        EXPECT_EQ(ReadSoundCard(store), c.expected) << c.lines;
    }
}

TEST_F(SoundCardSettingsTest, AReadOnlyViewWritesNothing) {
    Write(kFirstRunContent);
    CRegistrySettings view = CRegistrySettings::OpenReadOnly(Path());
    EXPECT_EQ(WriteSoundCard(view, {"ALSA", "pulse", "", "", 48000, 0.0}),
              CRegistrySettings::WRITE_READ_ONLY);
    EXPECT_EQ(Contents(), kFirstRunContent);
}

TEST_F(SoundCardSettingsTest, TextThatIsNotUtf8OrHoldsANulIsRefused) {
    CRegistrySettings store(Path());
    EXPECT_EQ(store.WriteText(CRegistrySettings::NAME_OUTPUT_DEVICE, "\xff\xfe"),
              CRegistrySettings::WRITE_BAD_TEXT);
    EXPECT_EQ(store.WriteText(CRegistrySettings::NAME_OUTPUT_DEVICE, std::string("a\0b", 3)),
              CRegistrySettings::WRITE_BAD_TEXT);
    EXPECT_EQ(Contents(), kFirstRunContent);
}

}  // namespace
