// The tests' own PostgreSQL server: it starts quickly, answers Qt SQL over its socket (trusted
// user, password user, a wrong password refused), stops and starts again, and leaves nothing
// running or on disk when it goes, even when the test program is killed.
#include "PostgresServer.h"
#include "ChildProcess.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using testsupport::ProcessesUnder;
using testsupport::TPostgresServer;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opens a QPSQL connection to server as user with password; the driver's error, empty when it
// opened.
QString Connect(const TPostgresServer& server, const char* user, const QString& password) {
    QString error;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("connect"));
        db.setHostName(QString::fromStdString(server.Dir()));
        db.setPort(TPostgresServer::Port);
        db.setDatabaseName(QLatin1String(TPostgresServer::Database));
        db.setUserName(QLatin1String(user));
        db.setPassword(password);
        if (!db.open()) {
            error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("connect"));
    return error;
}

// Waits up to seconds for nothing to run under dir and dir to be gone.
bool GoneWithin(const std::string& dir, double seconds) {
    const Clock::time_point start = Clock::now();
    while (!ProcessesUnder(dir).empty() || std::filesystem::exists(dir)) {
        if (SecondsSince(start) > seconds) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(PostgresServer, StartsAnswersStopsAndLeavesNothing) {
    std::string dir;
    Clock::time_point start = Clock::now();
    auto made = std::make_unique<TPostgresServer>();
    {
        TPostgresServer& server = *made;
        ASSERT_TRUE(server.Ok()) << server.Problem().toStdString();
        std::cout << "[ measure  ] made and started in " << SecondsSince(start) << " s\n";
        dir = server.Dir();
        EXPECT_FALSE(ProcessesUnder(dir).empty());

        const std::vector<QVariant> user = server.Query(QStringLiteral("SELECT current_user"));
        ASSERT_EQ(user.size(), 1u);
        EXPECT_EQ(user[0].toString(), QLatin1String(TPostgresServer::User));
        EXPECT_EQ(Connect(server, TPostgresServer::PasswordUser,
                          QLatin1String(TPostgresServer::Password)),
                  QString());
        EXPECT_TRUE(Connect(server, TPostgresServer::PasswordUser, QStringLiteral("wrong"))
                        .contains(QLatin1String("password authentication failed")));
        // Nothing but the socket: no TCP address at all.
        const std::vector<QVariant> listen = server.Query(QStringLiteral("SHOW listen_addresses"));
        ASSERT_EQ(listen.size(), 1u);
        EXPECT_EQ(listen[0].toString(), QString());

        start = Clock::now();
        ASSERT_TRUE(server.Stop());
        std::cout << "[ measure  ] stopped in " << SecondsSince(start) << " s\n";
        EXPECT_FALSE(Connect(server, TPostgresServer::User, {}).isEmpty());
        start = Clock::now();
        ASSERT_TRUE(server.Start());
        std::cout << "[ measure  ] started again in " << SecondsSince(start) << " s\n";
        EXPECT_EQ(Connect(server, TPostgresServer::User, {}), QString());
        // A connection left open does not hold the end up.
        QSqlDatabase open =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("left-open"));
        open.setHostName(QString::fromStdString(dir));
        open.setPort(TPostgresServer::Port);
        open.setDatabaseName(QLatin1String(TPostgresServer::Database));
        open.setUserName(QLatin1String(TPostgresServer::User));
        ASSERT_TRUE(open.open()) << open.lastError().text().toStdString();
    }
    start = Clock::now();
    made.reset();
    std::cout << "[ measure  ] stopped and removed in " << SecondsSince(start) << " s\n";
    EXPECT_TRUE(ProcessesUnder(dir).empty());
    EXPECT_FALSE(std::filesystem::exists(dir));
    QSqlDatabase::removeDatabase(QStringLiteral("left-open"));
}

// A test program killed outright still leaves nothing: the watcher acts once it is gone.
TEST(PostgresServer, AKilledProgramLeavesNothing) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = testsupport::StartChild([&] {
        ::close(pipe[0]);
        TPostgresServer server;
        const std::string dir = server.Ok() ? server.Dir() : std::string();
        if (::write(pipe[1], dir.c_str(), dir.size()) < 0) {
            return 1;
        }
        ::close(pipe[1]);
        ::raise(SIGKILL);
        return 2;
    });
    ::close(pipe[1]);
    char buffer[4096];
    const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_GT(got, 0) << "the server did not start in the child";
    const std::string dir(buffer, static_cast<std::size_t>(got));
    EXPECT_TRUE(GoneWithin(dir, 20)) << dir << " or a process in it is left";
}

} // namespace
