// The recorder against a central server that finishes the login and then never answers: the
// front end's end (the window's close) waits no longer than the bound, the send left running is
// noted so the program ends without waiting for it, and the record stays to go later.
#include "BoundedWork.h"
#include "ChildProcess.h"
#include "FakePostgres.h"
#include "HistoryFixture.h"
#include "StationHistory.h"

#include <QElapsedTimer>
#include <QThread>

using namespace historytest;
using testsupport::TFakePostgres;

namespace {

TEST_F(HistoryFixture, ASilentServerHoldsTheRecordersEndNoLongerThanItsBound) {
    // In a child: the send left running there ends with the child, not among this program's
    // other tests.
    EXPECT_TRUE(testsupport::ChecksHoldInChild([this] {
        TFakePostgres server(TFakePostgres::TKind::SilentAfterLogin);
        ASSERT_TRUE(server.Ok());
        History.Database =
            QStringLiteral("host=127.0.0.1 port=%1 dbname=history user=station").arg(server.Port());
        History.ConnectTimeout = 1;
        auto recorder = std::make_unique<THistoryRecorder>(
            History, Version, [this](const QString& file, QString&) {
                return std::make_unique<TStationHistory>(file, HistoryCentral(History));
            });
        Prepare(LockKind::Completed);
        TRecordingSink sink;
        Press(recorder.get(), sink, true);
        QElapsedTimer clock;
        clock.start();
        while (server.Logins() == 0 && clock.elapsed() < 20000) {
            QThread::msleep(20);
        }
        ASSERT_EQ(server.Logins(), 1) << "the send reached the server";

        clock.restart();
        recorder.reset();
        // The manual's bound: 2 x ConnectTimeout + 11 s; and time for a busy machine.
        EXPECT_LT(clock.elapsed(), (2 * 1 + 11) * 1000 + 3000);
        EXPECT_TRUE(AbandonedWork());
        TSqliteHistory store(History.Path);
        qint64 unsent = 0;
        QDateTime oldest;
        ASSERT_TRUE(store.Unsent(unsent, oldest));
        EXPECT_EQ(unsent, 1);
    }));
}

} // namespace
