// The example settings installed with the program: every placeholder is refused by name, so a
// copy left unedited never runs with made-up secrets, and all of them at its first start; the
// file with real values is read.
#include "BadSettingsFiles.h"
#include "DeploymentSettings.h"
#include "ToolRunner.h"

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

QStringList KeysOf(const TSettingsError& error) {
    QStringList keys;
    for (const TSettingsError& each : error.Each()) {
        keys << each.Key;
    }
    return keys;
}

// An unedited copy: one error names every placeholder, in the file's order, one line each, for the
// program and the tool alike; no value is shown.
TEST(ExampleSettingsTest, AnUneditedCopyNamesEveryPlaceholderAtOnce) {
    QFile example(QStringLiteral(EXAMPLE_SETTINGS));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QByteArray unedited = example.readAll();
    TDeploymentSettings settings;
    TSettingsError error;
    ASSERT_FALSE(Load(unedited, settings, error));
    QStringList expected;
    for (const Placeholder& p : Placeholders) {
        expected << QString::fromUtf8(p.Key);
    }
    EXPECT_EQ(KeysOf(error), expected);
    for (const TSettingsError& each : error.Each()) {
        EXPECT_NE(each.Kind, TSettingsProblem::Missing) << each.Key.toStdString();
    }
    const QStringList lines = error.Message().split(u'\n');
    ASSERT_EQ(lines.size(), 1 + expected.size()) << error.Message().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("部署设置有 5 项有误："));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(lines[i + 1].contains(expected[i])) << lines[i + 1].toStdString();
    }
    EXPECT_FALSE(error.Message().contains(QStringLiteral("0x????")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UPSoftdog.ini"));
    settingstest::WriteFile(path.toStdString(), unedited.toStdString());
    std::string err;
    EXPECT_EQ(testsupport::RunTool({"create", "t", "--id", "1", "--ports",
                                    dir.filePath(QStringLiteral("ports")).toStdString(),
                                    "--secrets", path.toStdString()},
                                   nullptr, &err),
              2);
    const QStringList toolLines = QString::fromStdString(err).split(u'\n');
    ASSERT_GE(toolLines.size(), expected.size()) << err;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(toolLines[i].startsWith(QStringLiteral("softlock: "))) << err;
        EXPECT_TRUE(toolLines[i].contains(expected[i])) << err;
    }
}

// A bad value and a missing one are told together, in the table's order, the missing one naming
// every file looked at.
TEST(ExampleSettingsTest, BadAndMissingValuesAreToldTogether) {
    QByteArray content = ExampleWithValues(nullptr);
    content.replace("UpgradeText = Vx7qLk2p", "UpgradeText = short");
    content.replace("ServerAddress = 10.20.30.40", "");
    TDeploymentSettings settings;
    TSettingsError error;
    ASSERT_FALSE(Load(content, settings, error));
    EXPECT_EQ(KeysOf(error), (QStringList{QStringLiteral("[Lock] UpgradeText"),
                                          QStringLiteral("[Update] ServerAddress")}));
    ASSERT_EQ(error.More.size(), 1u);
    EXPECT_EQ(error.Kind, TSettingsProblem::BadUpgradeText);
    EXPECT_EQ(error.More[0].Kind, TSettingsProblem::Missing);
    EXPECT_EQ(error.More[0].LookedAt.size(), 1);
}

TEST(ExampleSettingsTest, WithRealValuesItIsReadAndChoosesTheSoftwareLock) {
    TDeploymentSettings settings;
    TSettingsError error;
    ASSERT_TRUE(Load(ExampleWithValues(nullptr), settings, error)) << error.Message().toStdString();
    EXPECT_EQ(settings.ServerAddress, "10.20.30.40");
    EXPECT_EQ(settings.Driver, TDriverKind::SoftLock);
}

} // namespace
