// Two program instances pressing their buttons on one software lock at the same moment behave
// as two processes must: one upgrades, the other sees that or fails cleanly; nothing damaged.
#include "Files.h"
#include "PortsDir.h"
#include "ProgramTexts.h"
#include "TestLock.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace testsupport;

namespace {

constexpr std::uint32_t Id = 0x5EC0;
constexpr int Rounds = 8;

// The words as the settings file writes them: four numbers, comma-separated.
std::string WordsText(const Words& words) {
    std::ostringstream text;
    text << std::showbase << std::hex << words[0] << ',' << words[1] << ',' << words[2] << ','
         << words[3];
    return text.str();
}

QString SettingsFile(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("UPSoftdog.ini"));
    WriteFile(path.toStdString(), std::string("[Lock]\n") + "LegacyWords=" + WordsText(Legacy) +
                                      "\n" + "CurrentWords=" + WordsText(Current) + "\n" +
                                      "UpgradeText=" + UpgradeText + "\n" +
                                      "EnterpriseKey=" + EnterpriseKey + "\n" + "[Update]\n" +
                                      "ServerAddress=" + ServerAddress + "\n");
    return path;
}

// What one instance printed: the memo's lines, then how many close-failure boxes.
struct Printed {
    QStringList Memo;
    int Boxes = -1;
};

// Starts one instance per command, lets them all press at once, and collects what they print.
std::vector<Printed> PressTogether(const QString& settings, const QStringList& commands) {
    std::vector<std::unique_ptr<QProcess>> instances;
    for (const QString& command : commands) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(RELIABILITY_PRESS), {settings, command});
        instances.push_back(std::move(process));
    }
    for (auto& process : instances) {
        EXPECT_TRUE(process->waitForStarted());
        while (!process->canReadLine() && process->waitForReadyRead(30000)) {
        }
        EXPECT_EQ(process->readLine().trimmed(), "ready");
    }
    // QProcess writes when asked to wait: both go out now, not when each one is waited for.
    for (auto& process : instances) {
        process->write("go\n");
    }
    for (auto& process : instances) {
        EXPECT_TRUE(process->waitForBytesWritten());
    }
    std::vector<Printed> printed;
    for (auto& process : instances) {
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0);
        Printed p;
        for (const QString& line : QString::fromUtf8(process->readAllStandardOutput())
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("boxes "))) {
                p.Boxes = line.mid(6).toInt();
            } else {
                p.Memo << line;
            }
        }
        printed.push_back(p);
    }
    return printed;
}

QStringList Lines(QStringList lines) {
    return lines << texts::Separator;
}

TEST(SecondInstanceTest, TwoUpgradesAtOnceUpgradeOnceAndTheOtherFailsCleanly) {
    QTemporaryDir dir;
    const QString settings = SettingsFile(dir);
    const QStringList upgraded = Lines({texts::Opened, texts::Upgraded});
    // The other found it upgraded, or the upgrade took the lock from under it, or it found it
    // upgraded before the upgrade's writes were all in and asked whether to write them (the
    // instance answers every box with OK, which the question lacks: dismissed, it writes
    // nothing).
    const QStringList asked = Lines({texts::SettingsNotWritten});
    const std::vector<QStringList> others{Lines({texts::NoUpgradeNeeded}),
                                          Lines({texts::OpenFailed}),
                                          Lines({texts::Opened, texts::UpgradeFailed(1)}), asked};
    std::map<QString, int> seen;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TPortsDir ports;
        ports.Plug("lock", Id, false);
        const auto printed = PressTogether(settings, {"upgrade", "upgrade"});
        ASSERT_EQ(printed.size(), 2u);
        const int winners = static_cast<int>(std::count_if(
            printed.begin(), printed.end(), [&](const Printed& p) { return p.Memo == upgraded; }));
        EXPECT_EQ(winners, 1) << printed[0].Memo.join(' ').toStdString() << " | "
                              << printed[1].Memo.join(' ').toStdString();
        for (const Printed& p : printed) {
            EXPECT_EQ(p.Boxes, p.Memo == asked ? 1 : 0);
            EXPECT_TRUE(p.Memo == upgraded ||
                        std::find(others.begin(), others.end(), p.Memo) != others.end())
                << p.Memo.join(' ').toStdString();
            if (p.Memo != upgraded) {
                ++seen[p.Memo.join(' ')];
            }
        }
        const softlock::Image image = ports.Load("lock");
        EXPECT_TRUE(image.Upgraded);
        const std::string port = "8004$";
        EXPECT_EQ(std::string(image.Memory.begin() + 820, image.Memory.begin() + 825), port);
        EXPECT_EQ(ports.Entries(), (std::vector<std::string>{".lock.lock", "lock"}));
    }
    for (const auto& [memo, count] : seen) {
        std::cout << "[ instance ] the other instance printed " << count
                  << "x: " << memo.toStdString() << "\n";
    }
}

TEST(SecondInstanceTest, AViewDuringAnUpgradeShowsTheLockBeforeOrAfterIt) {
    QTemporaryDir dir;
    const QString settings = SettingsFile(dir);
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TPortsDir ports;
        ports.Plug("lock", Id, false);
        const auto printed = PressTogether(settings, {"upgrade", "view"});
        ASSERT_EQ(printed.size(), 2u);
        EXPECT_EQ(printed[0].Memo, Lines({texts::Opened, texts::Upgraded}));
        const QStringList before = Lines({texts::NotInsertedOrOld});
        const QStringList after{texts::NumberLabel + QStringLiteral("00005EC0"),
                                texts::CategoryLabel, texts::CodeLabel, texts::Separator};
        EXPECT_TRUE(printed[1].Memo == before || printed[1].Memo == after)
            << printed[1].Memo.join(' ').toStdString();
        EXPECT_TRUE(ports.Load("lock").Upgraded);
    }
}

} // namespace
