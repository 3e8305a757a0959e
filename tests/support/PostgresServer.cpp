// The tests' throwaway PostgreSQL server: pgcluster.sh does the work; a watcher of its own,
// outside the tests' process tree, stops it and removes its folder when the test program ends,
// however it ends (a failure, an abort, SIGKILL).
#include "PostgresServer.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

// Runs the script with args in a child that keeps none of this process's descriptors but the
// standard ones (a server started there must not hold a test's pipe open). Detached, it runs in
// a session of its own, out of this process tree: setsid makes the second fork and its first
// process ends at once. The fork is setsid's, not this program's, so no copy of the test program
// ever ends without an exec (under valgrind such a copy would report as lost whatever only the
// test program's other threads, absent from the copy, point to).
[[noreturn]] void ExecScript(const char* command, const std::string& dir, bool detached = false,
                             const std::string& more = {}) {
    ::close_range(3, UINT_MAX, 0);
    const char* const folder = dir.empty() ? nullptr : dir.c_str();
    const char* const argument = more.empty() ? nullptr : more.c_str();
    if (detached) {
        ::execl("/usr/bin/setsid", "setsid", "--fork", "/bin/sh", LOCKUTIL_PGCLUSTER_SCRIPT,
                command, folder, argument, static_cast<const char*>(nullptr));
    } else {
        ::execl("/bin/sh", "sh", LOCKUTIL_PGCLUSTER_SCRIPT, command, folder, argument,
                static_cast<const char*>(nullptr));
    }
    ::_exit(127);
}

bool RunScript(const char* command, const std::string& dir, const std::string& more) {
    std::cout.flush();
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ExecScript(command, dir, false, more);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

TPostgresServer::TPostgresServer(const QString& certificates) : Owner_(::getpid()) {
    std::string why;
    if (!Available(&why)) {
        Problem_ = QString::fromStdString(why);
        ADD_FAILURE() << why;
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "lockutil-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        Problem_ = QStringLiteral("cannot make a folder for the server");
        ADD_FAILURE() << Problem_.toStdString();
        return;
    }
    Dir_ = pattern;

    // The watcher first, so that even a cluster made in part goes. It leaves the tests' session
    // and process tree, which a test runner's kill of either does not reach.
    int watch[2];
    int done[2];
    if (::pipe2(watch, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) {
        std::error_code ec;
        fs::remove(Dir_, ec);
        Problem_ = QStringLiteral("cannot make the watcher's pipes");
        ADD_FAILURE() << Problem_.toStdString();
        return;
    }
    std::cout.flush();
    std::fflush(stdout);
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::dup2(watch[0], STDIN_FILENO);
        ::dup2(done[1], STDOUT_FILENO);
        ExecScript("watch", Dir_, true);
    }
    ::close(watch[0]);
    ::close(done[1]);
    Watch_ = watch[1];
    Done_ = done[0];
    int status = 0;
    if (middle < 0 || ::waitpid(middle, &status, 0) != middle || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        Problem_ = QStringLiteral("cannot start the server's watcher");
        ADD_FAILURE() << Problem_.toStdString();
        return;
    }
    const bool tls = !certificates.isEmpty();
    if (!(tls ? Script("init-tls", certificates.toStdString()) : Script("init"))) {
        Problem_ = QStringLiteral("the server did not start; its log: ") +
                   QString::fromStdString(Dir_ + "/server.log");
        ADD_FAILURE() << Problem_.toStdString();
        return;
    }
    if (tls) {
        // The port the script found free.
        QFile port(QString::fromStdString(Dir_ + "/port"));
        bool read = port.open(QIODevice::ReadOnly);
        Port_ = read ? port.readAll().trimmed().toInt(&read) : 0;
        if (!read || Port_ <= 0) {
            Problem_ = QStringLiteral("the server's port is not known");
            ADD_FAILURE() << Problem_.toStdString();
        }
    }
}

TPostgresServer::~TPostgresServer() {
    // A forked child's copy: the server is its parent's.
    if (::getpid() != Owner_ || Watch_ < 0) {
        return;
    }
    ::close(Watch_);
    // The watcher closes its output when it has stopped the server and removed the folder.
    pollfd p{Done_, POLLIN, 0};
    char byte = 0;
    while (::poll(&p, 1, 30000) == 1 && ::read(Done_, &byte, 1) > 0) {
    }
    ::close(Done_);
}

bool TPostgresServer::Script(const char* command, const std::string& more) const {
    return RunScript(command, Dir_, more);
}

bool TPostgresServer::Stop() {
    return Script("stop");
}

bool TPostgresServer::Start() {
    return Script("start");
}

QString TPostgresServer::Connection(const char* user, const QString& database) const {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(QString::fromStdString(Dir_))
        .arg(Port_)
        .arg(database, QLatin1String(user));
}

QString TPostgresServer::NewDatabase() {
    const QString name = QStringLiteral("test_%1").arg(++Databases_);
    Query(QStringLiteral("CREATE DATABASE %1").arg(name));
    Query(QStringLiteral("GRANT ALL ON SCHEMA public TO %1").arg(QLatin1String(PasswordUser)),
          name);
    return name;
}

std::vector<QVariant> TPostgresServer::Query(const QString& sql, const QString& database) const {
    static int serial = 0;
    const QString name = QStringLiteral("testsupport-postgres-%1").arg(++serial);
    std::vector<QVariant> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QString::fromStdString(Dir_));
        db.setPort(Port_);
        db.setUserName(QLatin1String(User));
        db.setDatabaseName(database);
        if (!db.open()) {
            ADD_FAILURE() << "cannot connect: " << db.lastError().text().toStdString();
        } else {
            QSqlQuery query(db);
            if (!query.exec(sql)) {
                ADD_FAILURE() << sql.toStdString() << ": "
                              << query.lastError().text().toStdString();
            }
            while (query.next()) {
                rows.push_back(query.value(0));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

bool TPostgresServer::Available(std::string* why) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *why = "Qt SQL has no PostgreSQL driver (Debian's libqt6sql6-psql)";
        return false;
    }
    std::cout.flush();
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ExecScript("bindir", {});
    }
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        *why = "no PostgreSQL server programs (Debian's postgresql)";
        return false;
    }
    return true;
}

TPostgresServer& SharedPostgres() {
    static TPostgresServer server;
    return server;
}

// A file of /proc/PID, or what of it could be read: a process that ends while it is read
// answers ESRCH, and the stream library would throw for that from an iterator.
static std::string ProcessFile(const fs::path& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::vector<pid_t> ProcessesUnder(const std::string& dir) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string args = ProcessFile(entry.path() / "cmdline");
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec);
        const std::string where = ec ? std::string() : cwd.string() + "/";
        if (args.find(dir) != std::string::npos || where.rfind(dir + "/", 0) == 0) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

TInsertHold::TInsertHold(const TPostgresServer& server, const QString& database,
                         const QString& table, int key)
    : Name_(QStringLiteral("insert-hold-%1").arg(key)), Key_(key) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name_);
    db.setHostName(QString::fromStdString(server.Dir()));
    db.setPort(TPostgresServer::Port);
    db.setUserName(QLatin1String(TPostgresServer::User));
    db.setDatabaseName(database);
    QSqlQuery q(db);
    Held = db.open() &&
           q.exec(QStringLiteral("CREATE OR REPLACE FUNCTION test_hold() RETURNS trigger"
                                 " LANGUAGE plpgsql AS $$ BEGIN"
                                 " WHILE NOT pg_try_advisory_xact_lock_shared(%1) LOOP"
                                 " PERFORM pg_sleep(0.02); END LOOP; RETURN NEW; END $$")
                      .arg(key)) &&
           q.exec(QStringLiteral("CREATE OR REPLACE TRIGGER test_hold BEFORE INSERT ON %1"
                                 " FOR EACH ROW EXECUTE FUNCTION test_hold()")
                      .arg(table)) &&
           q.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(key));
    EXPECT_TRUE(Held) << q.lastError().text().toStdString();
}

// The connection's end lets go of the lock too.
TInsertHold::~TInsertHold() {
    QSqlDatabase::removeDatabase(Name_);
}

bool TInsertHold::Release() {
    QSqlQuery q(QSqlDatabase::database(Name_));
    return q.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(Key_)) && q.next() &&
           q.value(0).toBool();
}

} // namespace testsupport
