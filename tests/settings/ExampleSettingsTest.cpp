// The example settings installed with the program: every placeholder is refused by name, so a
// copy left unedited never runs with made-up secrets, and the file with real values is read.
#include "BadSettingsFiles.h"
#include "DeploymentSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Placeholder {
    const char* Name;  // the key as the file writes it
    const char* Key;   // as an error names it
    const char* Value; // a good value in its place
};

const Placeholder Placeholders[] = {
    {"LegacyWords", "[Lock] LegacyWords", "0x3A5C, 0x91E7, 0x4D02, 0xB6F8"},
    {"CurrentWords", "[Lock] CurrentWords", "0x7C13,0x28AF,0xE549,0x0D6B"},
    {"UpgradeText", "[Lock] UpgradeText", "Vx7qLk2p"},
    {"EnterpriseKey", "[Lock] EnterpriseKey", "\"Example-Key-123\""},
    {"ServerAddress", "[Update] ServerAddress", "10.20.30.40"},
};

// The example with the placeholders of every key but keep replaced by good values.
QByteArray ExampleWithValues(const char* keep) {
    QFile file(QStringLiteral(EXAMPLE_SETTINGS));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArrayList lines = file.readAll().split('\n');
    for (const Placeholder& p : Placeholders) {
        int found = 0;
        for (QByteArray& line : lines) {
            if (line.startsWith(QByteArray(p.Name) + " =")) {
                ++found;
                if (keep == nullptr || qstrcmp(keep, p.Name) != 0) {
                    line = QByteArray(p.Name) + " = " + p.Value;
                }
            }
        }
        EXPECT_EQ(found, 1) << p.Name;
    }
    return lines.join('\n');
}

bool Load(const QByteArray& content, TDeploymentSettings& settings, TSettingsError& error) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UPSoftdog.ini"));
    settingstest::WriteFile(path.toStdString(), content.toStdString());
    return LoadDeploymentSettingsFile(path, settings, error);
}

TEST(ExampleSettingsTest, EachPlaceholderIsRefusedByName) {
    for (const Placeholder& p : Placeholders) {
        TDeploymentSettings settings;
        TSettingsError error;
        EXPECT_FALSE(Load(ExampleWithValues(p.Name), settings, error)) << p.Name;
        EXPECT_EQ(error.Key, QString::fromUtf8(p.Key));
        EXPECT_NE(error.Kind, TSettingsProblem::Missing) << p.Name;
    }
}

TEST(ExampleSettingsTest, WithRealValuesItIsReadAndChoosesTheSoftwareLock) {
    TDeploymentSettings settings;
    TSettingsError error;
    ASSERT_TRUE(Load(ExampleWithValues(nullptr), settings, error)) << error.Message().toStdString();
    EXPECT_EQ(settings.ServerAddress, "10.20.30.40");
    EXPECT_EQ(settings.Driver, TDriverKind::SoftLock);
}

} // namespace
