// A throwaway PostgreSQL server of the tests' own (pgcluster.sh): a cluster in a temporary folder,
// on a Unix socket there (and, with TLS, on 127.0.0.1), stopped and removed when the object goes
// or its process dies.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class TPostgresServer {
public:
    // The superuser, trusted over the socket.
    static constexpr const char* User = "lockutil";
    // A user that logs in with Password (scram-sha-256).
    static constexpr const char* PasswordUser = "station";
    static constexpr const char* Password = "station-secret";
    static constexpr const char* Database = "history";
    // Only the socket's name: the folder is the server's own.
    static constexpr int Port = 54320;

    // Makes the cluster and starts it; a failure fails the test, with Problem() saying why.
    // With certificates (the folder of server.crt, server.key and ca.crt), it listens on
    // 127.0.0.1 too, with TLS, where every login is by a client certificate of that CA whose CN
    // is the user's name; its users station_a and station_b may fill the database.
    explicit TPostgresServer(const QString& certificates = QString());
    // Stops the server and removes its folder (only in the process that made it).
    ~TPostgresServer();
    TPostgresServer(const TPostgresServer&) = delete;
    TPostgresServer& operator=(const TPostgresServer&) = delete;

    // Whether the server was made and started.
    bool Ok() const { return Problem_.isEmpty(); }
    QString Problem() const { return Problem_; }
    // The folder of the cluster and its socket.
    const std::string& Dir() const { return Dir_; }
    // The port that names its socket (Port) and, with TLS, its TCP port on 127.0.0.1.
    int ServerPort() const { return Port_; }

    // Stops the server (fast, else immediate) or starts it again; false when it did not.
    bool Stop();
    bool Start();

    // A libpq connection string to database as user, over the socket.
    QString Connection(const char* user = User,
                       const QString& database = QLatin1String(Database)) const;
    // Runs sql as the superuser on database; the first column of each row it answers, or the
    // test failed.
    std::vector<QVariant> Query(const QString& sql,
                                const QString& database = QLatin1String(Database)) const;
    // Makes an empty database of its own for a test, which PasswordUser may fill too; its name.
    QString NewDatabase();

    // Whether the server's programs are on this machine; why not in why.
    static bool Available(std::string* why);

private:
    bool Script(const char* command, const std::string& more = {}) const;

    std::string Dir_;
    int Port_ = Port;
    QString Problem_;
    pid_t Owner_ = -1;
    int Databases_ = 0;
    int Watch_ = -1; // the watcher's standard input: it acts once every copy is closed
    int Done_ = -1;  // the watcher's standard output: closed when it has acted
};

// The one server of a test program, made on first use.
TPostgresServer& SharedPostgres();

// Every insert into table (upsoftdog.entry, say) in database held inside the server for as long
// as the object lives, or until Release, as on a server too busy to answer: a trigger waits for
// the advisory lock key, which the object holds on a connection of its own. The trigger polls for
// the lock rather than queueing on it: a queued waiter is granted the lock by the holder's own
// end, so a fast stop that ended the holder first could still let the held insert commit. A held
// insert sleeps in the trigger between its polls (wait event PgSleep) and is, all along, a
// statement still running.
class TInsertHold {
public:
    TInsertHold(const TPostgresServer& server, const QString& database, const QString& table,
                int key);
    ~TInsertHold();
    TInsertHold(const TInsertHold&) = delete;
    TInsertHold& operator=(const TInsertHold&) = delete;

    // Lets the inserts go; whether the lock was let go.
    bool Release();

    bool Held = false;

private:
    QString Name_;
    int Key_;
};

// The processes that run under dir: a command line naming it or a working folder in it (the
// server's backends, whose titles name no folder, work in its data folder).
std::vector<pid_t> ProcessesUnder(const std::string& dir);

} // namespace testsupport
