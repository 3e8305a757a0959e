// The history tests' fixture: a real history file in a temporary folder, the wiretap's lock in
// memory, and a press through the lock commands as a front end makes it.
#pragma once

#include "EnterpriseCode.h"
#include "ExpectedCalls.h"
#include "HistoryRecorder.h"
#include "Press.h"
#include "PressJournal.h"
#include "RecordingSink.h"
#include "SqliteHistory.h"
#include "TestLock.h"
#include "Wiretap.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace historytest {

inline constexpr std::uint32_t HardwareId = 0x00C0FFEE;
inline const QString LockNumber = QStringLiteral("00C0FFEE");
inline const std::string Code = "AC,\"42\"";
inline const std::string Category = "A1";
inline const QString Version = QStringLiteral("9.8.7.6");

enum class LockKind { None, Old, Upgraded, Completed };

// Makes the store itself, as the history library does once loaded.
inline std::unique_ptr<THistory> DirectHistory(const QString& file, QString&) {
    return std::make_unique<TSqliteHistory>(file);
}

// Every record of file; fails the test when it cannot be listed.
inline std::vector<THistoryRecord> Records(const QString& file) {
    TSqliteHistory history(file);
    std::vector<THistoryRecord> records;
    EXPECT_TRUE(history.List({}, records)) << history.Problem().toStdString();
    return records;
}

// Runs statements on file through a connection of its own (a file the test prepares or
// tampers with); the first column of the last statement's first row.
inline QVariant SqlValue(const QString& file, const QStringList& statements) {
    const QString name = QStringLiteral("test-statements");
    QVariant last;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& statement : statements) {
            EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
            last = q.next() ? q.value(0) : QVariant();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return last;
}

class HistoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Settings.Lock = testsupport::LockSettings();
        Settings.ServerAddress = testsupport::ServerAddress;
        History.Path = Dir.filePath(QStringLiteral("state/history.sqlite"));
        Tap().Reset();
        Lock().HardwareID = HardwareId;
    }
    void TearDown() override { Tap().Reset(); }

    static TWiretap& Tap() { return TWiretap::Instance(); }
    static TMemoryLock& Lock() { return Tap().Lock; }

    // A lock of kind, its enterprise fields filled; a completed one holds the upgrade's writes.
    static void Prepare(LockKind kind) {
        auto store = [](std::size_t offset, const std::string& bytes) {
            std::copy(bytes.begin(), bytes.end(),
                      Lock().Memory.begin() + static_cast<std::ptrdiff_t>(offset));
        };
        Lock().Plugged = kind != LockKind::None;
        Lock().Upgraded = kind == LockKind::Upgraded || kind == LockKind::Completed;
        store(500, EncryptTextToHex(Code, testsupport::EnterpriseKey) + "$");
        store(540, Category + "$");
        if (kind == LockKind::Completed) {
            for (const auto& write :
                 testsupport::ExpectedUpgradeWrites(testsupport::ServerAddress)) {
                store(write.Offset, write.Bytes);
            }
        }
    }

    // One press as the front ends make it, for order's customer when given: refused when the
    // history says so, recorded after.
    TPressReport Press(THistoryRecorder* recorder, TRecordingSink& sink, bool view,
                       const QString& order = {}, const QString& customer = {}) {
        TPressRequest request;
        request.Command = view ? TLockCommand::View : TLockCommand::Upgrade;
        request.Order = order;
        request.Customer = customer;
        if (recorder == nullptr) {
            return TPress(&TWiretap::Entry, Settings, sink, nullptr).Run(request);
        }
        THistoryJournal journal(*recorder);
        return TPress(&TWiretap::Entry, Settings, sink, &journal).Run(request);
    }

    std::unique_ptr<THistoryRecorder> Recorder() {
        return std::make_unique<THistoryRecorder>(History, Version, DirectHistory);
    }

    QTemporaryDir Dir;
    TDeploymentSettings Settings;
    THistorySettings History;
};

} // namespace historytest
