// The window's presses in the history: loaded on the first press, not before; each press leaves
// its record with the memo's lines; a history that cannot be written changes nothing the press
// shows and is told once per run in a box after the output; a required one refuses the press.
#include "BoxAnswerer.h"
#include "EnterpriseCode.h"
#include "ExpectedCalls.h"
#include "HistoryRecorder.h"
#include "OffscreenMain.h"
#include "ProgramTexts.h"
#include "Station.h"
#include "TestLock.h"
#include "UpgradeSoftdog.h"
#include "Wiretap.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Whether Qt SQL is mapped into this process.
bool SqlLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Sql");
}

// The records of file, read through the history library as the window loads it (the test links
// nothing of Qt SQL either).
std::vector<THistoryRecord> Records(const QString& file) {
    QString problem;
    const std::unique_ptr<THistory> history = LoadHistoryLibrary(file, problem);
    std::vector<THistoryRecord> records;
    if (history == nullptr || !history->List({}, records)) {
        qWarning() << "cannot list" << file << problem;
    }
    return records;
}

} // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT

private:
    // A window on the wiretap's lock of kind (old, or upgraded with its settings written).
    std::unique_ptr<Tmain> Window(bool upgraded, const THistorySettings& history) {
        TWiretap::Instance().Reset();
        TMemoryLock& lock = TWiretap::Instance().Lock;
        lock.Upgraded = upgraded;
        const std::string code = EncryptTextToHex("ACME-1", testsupport::EnterpriseKey) + "$";
        std::copy(code.begin(), code.end(), lock.Memory.begin() + 500);
        for (const auto& write : testsupport::ExpectedUpgradeWrites(testsupport::ServerAddress)) {
            std::copy(write.Bytes.begin(), write.Bytes.end(), lock.Memory.begin() + write.Offset);
        }
        TDeploymentSettings settings;
        settings.Lock = testsupport::LockSettings();
        settings.ServerAddress = testsupport::ServerAddress;
        auto window = std::make_unique<Tmain>(settings, &TWiretap::Entry);
        window->SetJournal(MakeJournal(history, QStringLiteral("1.2.3.4")));
        window->show();
        return window;
    }

    QTemporaryDir Dir_;

private slots:
    void pressesAreRecordedAndTheLibraryLoadsAtTheFirst() {
        THistorySettings history;
        history.Path = Dir_.filePath(QStringLiteral("ok/history.sqlite"));
        const auto w = Window(true, history);
        // Start-up, window shown: nothing of the history yet.
        QVERIFY(!SqlLoaded());
        QVERIFY(!QFile::exists(history.Path));
        TBoxAnswerer boxes;
        QTest::mouseClick(w->Btn_View, Qt::LeftButton);
        QVERIFY(SqlLoaded());
        const QStringList memo = w->Memo->toPlainText().split(u'\n');
        std::vector<THistoryRecord> records = Records(history.Path);
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0].Command, QStringLiteral("view"));
        QCOMPARE(records[0].Outcome, QStringLiteral("shown"));
        QCOMPARE(records[0].Code, QStringLiteral("ACME-1"));
        QCOMPARE(records[0].Version, QStringLiteral("1.2.3.4"));
        QCOMPARE(records[0].Lines, memo);
        QTest::mouseClick(w->Btn_Upgrade, Qt::LeftButton);
        records = Records(history.Path);
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records[1].Command, QStringLiteral("upgrade"));
        QCOMPARE(records[1].Outcome, QStringLiteral("nothing-to-do"));
        QVERIFY(boxes.Seen.empty());
    }

    void aBreakOfTheStationsChainIsToldOnceInTheMemo() {
        THistorySettings history;
        history.Path = Dir_.filePath(QStringLiteral("cut/history.sqlite"));
        {
            const auto w = Window(true, history);
            QTest::mouseClick(w->Btn_View, Qt::LeftButton);
        }
        // The station's note says it wrote an entry that the file no longer holds.
        QFile note(Dir_.filePath(QStringLiteral("cut/station-tip")));
        QVERIFY(note.open(QIODevice::WriteOnly | QIODevice::Truncate));
        note.write("9 " + QByteArray(64, 'a') + "\n");
        note.close();
        const auto w = Window(true, history);
        TBoxAnswerer boxes;
        const QString told = QStringLiteral("的第 9 条条目不在文件中");
        QTest::mouseClick(w->Btn_View, Qt::LeftButton);
        const QStringList memo = w->Memo->toPlainText().split(u'\n');
        // After the press's own lines, which its record keeps as they were.
        QVERIFY2(memo.last().contains(told), qPrintable(memo.join(u'\n')));
        QCOMPARE(Records(history.Path).back().Lines, memo.mid(0, memo.size() - 1));
        QTest::mouseClick(w->Btn_View, Qt::LeftButton);
        QCOMPARE(w->Memo->toPlainText().count(told), 1);
        QVERIFY(boxes.Seen.empty());
    }

    void aHistoryThatCannotBeWrittenIsToldOnceAfterTheOutput() {
        THistorySettings history;
        history.Path = Dir_.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(history.Path));
        QStringList plain;
        {
            THistorySettings off;
            off.Active = false;
            const auto w = Window(true, off);
            QTest::mouseClick(w->Btn_View, Qt::LeftButton);
            plain = w->Memo->toPlainText().split(u'\n');
        }
        const auto w = Window(true, history);
        TBoxAnswerer boxes;
        QTest::mouseClick(w->Btn_View, Qt::LeftButton);
        QCOMPARE(w->Memo->toPlainText().split(u'\n'), plain);
        QCOMPARE(boxes.Seen.size(), std::size_t(1));
        QCOMPARE(boxes.Seen[0].Name, QStringLiteral("HistoryProblemBox"));
        QVERIFY(boxes.Seen[0].Text.contains(history.Path));
        // After the press's own output, all of it.
        QCOMPARE(boxes.Seen[0].MemoAtBox, plain.join(u'\n'));
        QTest::mouseClick(w->Btn_View, Qt::LeftButton);
        QCOMPARE(boxes.Seen.size(), std::size_t(1)); // once per run
    }

    void aRequiredHistoryRefusesThePressBeforeTheLock() {
        THistorySettings history;
        history.Required = true;
        history.Path = Dir_.filePath(QStringLiteral("folder2"));
        QVERIFY(QDir().mkpath(history.Path));
        const auto w = Window(false, history);
        TBoxAnswerer boxes;
        QTest::mouseClick(w->Btn_Upgrade, Qt::LeftButton);
        const QStringList memo = w->Memo->toPlainText().split(u'\n');
        QCOMPARE(memo.size(), 2);
        QVERIFY(memo[0].contains(history.Path));
        QCOMPARE(memo[1], texts::Separator);
        QCOMPARE(TWiretap::Instance().CallCount(), std::size_t(0));
        QVERIFY(!TWiretap::Instance().Lock.Upgraded);
        // The box after it says the press was refused, never that it went on as usual.
        QCOMPARE(boxes.Seen.size(), std::size_t(1));
        QCOMPARE(boxes.Seen[0].Name, QStringLiteral("HistoryProblemBox"));
        QVERIFY2(boxes.Seen[0].Text.contains(QStringLiteral("按设置不操作数字安全锁")),
                 qPrintable(boxes.Seen[0].Text));
        QVERIFY2(!boxes.Seen[0].Text.contains(QStringLiteral("照常")),
                 qPrintable(boxes.Seen[0].Text));
    }
};

int main(int argc, char* argv[]) {
    return RunOffscreen<HistoryWindowTest>(argc, argv);
}

#include "HistoryWindowTest.moc"
