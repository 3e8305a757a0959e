// The history file itself: made private, set up as a history, and every place where it cannot be
// written or is not a history, each with the press's output unchanged and the operator told.
#include "HistoryFixture.h"
#include "ProcessIdentity.h"
#include "ProgramTexts.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cerrno>
#include <functional>
#include <iterator>
#include <ostream>

#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace historytest;

namespace {

// Runs statements on file through a connection of its own (a file the test prepares).
void Sql(const QString& file, const QStringList& statements) {
    const QString name = QStringLiteral("prepare");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& statement : statements) {
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// The page that holds the root of table in file (its pages are SQLite's default 4096 bytes).
qint64 RootPage(const QString& file, const char* table) {
    const QString name = QStringLiteral("root");
    qint64 root = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = '%1'")
                               .arg(QLatin1String(table))) &&
                    q.next());
        root = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(name);
    return root;
}

// The bytes of a regular file (a FIFO would wait for a writer).
QByteArray Bytes(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        return {};
    }
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A history of its own with one record in it, closed.
void MakeHistory(const QString& file, int records = 1) {
    TSqliteHistory history(file);
    for (int i = 0; i < records; ++i) {
        THistoryRecord r;
        r.Started = QDateTime::currentDateTimeUtc();
        r.Command = QStringLiteral("view");
        r.Outcome = QStringLiteral("shown");
        r.Lines = QStringList(40, QStringLiteral("record %1").arg(i));
        ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
    }
}

// A history of its own with no record in it, closed.
void MakeEmpty(const QString& file) {
    TSqliteHistory history(file);
    ASSERT_TRUE(history.Open()) << history.Problem().toStdString();
}

// A small file system mounted over dir for the test's life (root only); Mounted() false when the
// system does not let the test mount one.
class TMount {
public:
    TMount(const QString& dir, const char* options, unsigned long flags = 0)
        : Dir_(QFile::encodeName(dir)) {
        QDir().mkpath(dir);
        Mounted_ = ::mount("tmpfs", Dir_.constData(), "tmpfs", flags, options) == 0;
        Error_ = errno;
    }
    ~TMount() {
        if (Mounted_) {
            ::umount2(Dir_.constData(), MNT_DETACH);
        }
    }
    TMount(const TMount&) = delete;
    TMount& operator=(const TMount&) = delete;
    bool Mounted() const { return Mounted_; }
    std::string Why() const { return std::strerror(Error_); }
    // Mounted again read-only, with what it holds.
    bool ReadOnly() {
        return ::mount("tmpfs", Dir_.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray Dir_;
    bool Mounted_ = false;
    int Error_ = 0;
};

enum class Expect { CannotWrite, MovedAside };

struct PlaceCase {
    const char* Name;
    // Prepares what stands at the path; a mount it needs goes to mount. Empty string: ready;
    // else the reason the test is skipped.
    std::function<std::string(const QString& file, std::unique_ptr<TMount>& mount)> Prepare;
    Expect Expected;
    const char* Problem; // a part of the reason given, for CannotWrite
    friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.Name; }
};

std::string Mount(std::unique_ptr<TMount>& mount, const QString& dir, const char* options) {
    mount = std::make_unique<TMount>(dir, options);
    return mount->Mounted() ? std::string()
                            : "cannot mount a tmpfs here (" + mount->Why() + "; needs root)";
}

const PlaceCase Places[] = {
    {"ReadOnlyFolder",
     [](const QString& file, std::unique_ptr<TMount>& mount) {
         const std::string why = Mount(mount, QFileInfo(file).absolutePath(), "size=1m");
         if (why.empty() && !mount->ReadOnly()) {
             return std::string("cannot remount read-only");
         }
         return why;
     },
     Expect::CannotWrite, "Read-only file system"},
    {"FullFileSystem",
     [](const QString& file, std::unique_ptr<TMount>& mount) {
         const std::string why = Mount(mount, QFileInfo(file).absolutePath(), "size=256k");
         if (!why.empty()) {
             return why;
         }
         MakeHistory(file);
         // Filled to the last block.
         QFile filler(QFileInfo(file).absolutePath() + QStringLiteral("/filler"));
         filler.open(QIODevice::WriteOnly);
         const QByteArray block(4096, 'x');
         while (filler.write(block) == block.size() && filler.flush()) {
         }
         return std::string();
     },
     Expect::CannotWrite, ""},
    {"NewerSchema",
     [](const QString& file, std::unique_ptr<TMount>&) {
         MakeHistory(file);
         Sql(file, {QStringLiteral("PRAGMA user_version = 7")});
         return std::string();
     },
     Expect::CannotWrite, "文件的格式版本 7 比本程序的"},
    {"Fifo",
     [](const QString& file, std::unique_ptr<TMount>&) {
         QDir().mkpath(QFileInfo(file).absolutePath());
         EXPECT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
         return std::string();
     },
     Expect::CannotWrite, "FIFO"},
    {"Directory",
     [](const QString& file, std::unique_ptr<TMount>&) {
         QDir().mkpath(file);
         return std::string();
     },
     Expect::CannotWrite, "Is a directory"},
    {"NotSqlite",
     [](const QString& file, std::unique_ptr<TMount>&) {
         QDir().mkpath(QFileInfo(file).absolutePath());
         Write(file, QByteArray("not a database, a note\n").repeated(200));
         return std::string();
     },
     Expect::MovedAside, ""},
    {"OtherApplication",
     [](const QString& file, std::unique_ptr<TMount>&) {
         QDir().mkpath(QFileInfo(file).absolutePath());
         Sql(file, {QStringLiteral("PRAGMA application_id = 7"),
                    QStringLiteral("CREATE TABLE notes (text TEXT)")});
         return std::string();
     },
     Expect::MovedAside, ""},
    {"FailsIntegrityCheck",
     [](const QString& file, std::unique_ptr<TMount>&) {
         MakeHistory(file, 300);
         const qint64 root = RootPage(file, "entry");
         QFile f(file);
         EXPECT_TRUE(f.open(QIODevice::ReadWrite));
         // The entry table's root page, overwritten.
         f.seek((root - 1) * 4096 + 16);
         f.write(QByteArray(3000, '\x5A'));
         return std::string();
     },
     Expect::MovedAside, ""},
};

class HistoryPlaceTest : public HistoryFixture, public ::testing::WithParamInterface<PlaceCase> {
protected:
    // The lines of the press without any history, for comparison.
    QStringList PlainLines(bool view) {
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(view ? LockKind::Completed : LockKind::Old);
        TRecordingSink sink;
        Press(nullptr, sink, view);
        return sink.Lines;
    }
};

TEST_P(HistoryPlaceTest, ThePressIsUnchangedAndTheOperatorTold) {
    const PlaceCase& c = GetParam();
    std::unique_ptr<TMount> mount;
    if (const std::string skip = c.Prepare(History.Path, mount); !skip.empty()) {
        GTEST_SKIP() << skip;
    }
    const QByteArray before = Bytes(History.Path);
    const auto recorder = Recorder();
    for (const bool view : {true, false}) {
        const QStringList plain = PlainLines(view);
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(view ? LockKind::Completed : LockKind::Old);
        TRecordingSink sink;
        Press(recorder.get(), sink, view);
        EXPECT_EQ(sink.Lines, plain) << (view ? "view" : "upgrade");
        const QString message = recorder->TakeMessage();
        if (c.Expected == Expect::MovedAside) {
            // Told once, when it was moved; the new file has every press.
            EXPECT_EQ(message.contains(QStringLiteral(".damaged-")), view) << message.toStdString();
            continue;
        }
        // Told once per run, naming the file and the reason.
        EXPECT_EQ(message.isEmpty(), !view) << message.toStdString();
        if (view) {
            EXPECT_TRUE(message.contains(History.Path)) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.Problem))) << message.toStdString();
        }
    }
    if (c.Expected == Expect::MovedAside) {
        const QStringList aside =
            QFileInfo(History.Path)
                .dir()
                .entryList({QStringLiteral("history.sqlite.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
        EXPECT_EQ(Bytes(QFileInfo(History.Path).dir().filePath(aside[0])), before);
        EXPECT_EQ(Records(History.Path).size(), 2u);
    } else if (!before.isEmpty()) {
        EXPECT_EQ(Bytes(History.Path), before); // never written, never downgraded
    }

    // Required: refused before the lock is touched, with a clear line and the separator.
    History.Required = true;
    const auto required = Recorder();
    Tap().Reset();
    Prepare(LockKind::Old);
    TRecordingSink sink;
    const TCommandResult result = Press(required.get(), sink, false);
    if (c.Expected == Expect::MovedAside) {
        EXPECT_EQ(result.Outcome, TCommandOutcome::Upgraded);
    } else {
        EXPECT_EQ(result.Outcome, TCommandOutcome::Refused);
        EXPECT_EQ(Tap().CallCount(), 0u);
        ASSERT_EQ(sink.Lines.size(), 2);
        EXPECT_TRUE(sink.Lines[0].contains(History.Path));
        EXPECT_EQ(sink.Lines[1], texts::Separator);
        // What follows says the same: refused, not gone on as usual.
        const QString message = required->TakeMessage();
        EXPECT_TRUE(message.contains(QStringLiteral("按设置不操作数字安全锁")))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("照常"))) << message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, HistoryPlaceTest, ::testing::ValuesIn(Places),
                         [](const auto& c) { return std::string(c.param.Name); });

// A new history: its folder and file private, set up as this program's history.
TEST_F(HistoryFixture, ANewFileIsPrivateAndSetUp) {
    History.Path = Dir.filePath(QStringLiteral("a/b/history.sqlite"));
    MakeHistory(History.Path);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Dir.filePath(QStringLiteral("a"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(Dir.filePath(QStringLiteral("a/b"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(History.Path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
    db.setDatabaseName(History.Path);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        auto value = [&](const char* pragma) {
            EXPECT_TRUE(q.exec(QString::fromLatin1(pragma)) && q.next()) << pragma;
            return q.value(0);
        };
        EXPECT_EQ(value("PRAGMA application_id").toLongLong(), HistoryApplicationId);
        EXPECT_EQ(value("PRAGMA user_version").toInt(), HistorySchemaVersion);
        EXPECT_EQ(value("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
}

// The default place follows XDG_STATE_HOME, else ~/.local/state; a relative one is ignored.
TEST(HistoryPlace, DefaultFileFollowsTheStateDirectory) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(DefaultHistoryFile(), QStringLiteral("/srv/state/SecurityLock/history.sqlite"));
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(DefaultHistoryFile(),
              QDir::homePath() + QStringLiteral("/.local/state/SecurityLock/history.sqlite"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(DefaultHistoryFile(),
              QDir::homePath() + QStringLiteral("/.local/state/SecurityLock/history.sqlite"));
    saved.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", saved);
}

} // namespace

namespace {

// A history that opens but whose commits fail (a trigger stands for a disk that fills up or a
// lock held too long between the open and the first write): the started record cannot be
// written, so a required history refuses the writes before the lock is changed.
TEST_F(HistoryFixture, ACommitThatFailsAtTheFirstWriteRefusesWhenRequired) {
    MakeHistory(History.Path);
    Sql(History.Path, {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON entry BEGIN "
                                      "SELECT RAISE(ABORT, 'no room'); END")});
    for (const bool required : {false, true}) {
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(LockKind::Old);
        History.Required = required;
        const auto recorder = Recorder();
        TRecordingSink sink;
        const TPressReport result = Press(recorder.get(), sink, false);
        ASSERT_NE(result.RefusedBy, TRefusedBy::JournalAtStart);
        EXPECT_EQ(result.RefusedBy == TRefusedBy::JournalAtFirstWrite, required);
        EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_UPGRADE), required ? 0u : 1u);
        if (required) {
            EXPECT_EQ(result.Outcome, TCommandOutcome::Refused);
            ASSERT_EQ(sink.Lines.size(), 3);
            EXPECT_EQ(sink.Lines[0], texts::Opened);
            EXPECT_TRUE(sink.Lines[1].contains(QStringLiteral("no room")));
            EXPECT_EQ(sink.Lines[2], texts::Separator);
        } else {
            EXPECT_EQ(result.Outcome, TCommandOutcome::Upgraded);
            EXPECT_EQ(sink.Lines, (QStringList{texts::Opened, texts::Upgraded, texts::Separator}));
        }
        // One message for each case: a refused press never "goes on as usual".
        const QString message = recorder->TakeMessage();
        EXPECT_TRUE(message.contains(QStringLiteral("no room"))) << message.toStdString();
        EXPECT_EQ(message.contains(QStringLiteral("操作照常进行")), !required)
            << message.toStdString();
        EXPECT_EQ(message.contains(QStringLiteral("按设置不操作数字安全锁")), required)
            << message.toStdString();
    }
}

} // namespace

namespace {

// A started record's process is judged by its whole identity: a live process with the same id
// but another start time is another process (the press was killed and its id reused), another
// boot is over, and an id of another PID namespace names nothing here, so its press may still
// run; a record of an earlier version (no namespace) is judged by its id as before.
TEST_F(HistoryFixture, AStartedRecordIsJudgedByItsWholeProcessIdentity) {
    const TProcessIdentity self = CurrentProcess();
    ASSERT_GT(self.ProcessStart, 0);
    ASSERT_NE(self.PidNamespace, 0);
    // An id no process has: a finished child's, reaped (run, not forked, so that a checker of
    // memory judges no copy of this program).
    // posix_spawn and waitpid, not QProcess, whose waitid memcheck misreads.
    pid_t child = 0;
    char* const arguments[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "true", nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const qint64 gone = child;
    struct Case {
        const char* Name;
        qint64 Pid;
        QString BootId;
        qint64 Start;
        qint64 Namespace;
        const QString& Outcome;
    };
    const QString otherBoot = QStringLiteral("00000000-0000-0000-0000-000000000000");
    const Case cases[] = {
        {"ThisProcess", self.Pid, self.BootId, self.ProcessStart, self.PidNamespace,
         HistoryOutcome::Started},
        {"ReusedIdAnotherStart", self.Pid, self.BootId, self.ProcessStart + 1, self.PidNamespace,
         HistoryOutcome::Interrupted},
        {"AnotherBoot", self.Pid, otherBoot, self.ProcessStart, self.PidNamespace,
         HistoryOutcome::Interrupted},
        {"GoneHere", gone, self.BootId, self.ProcessStart, self.PidNamespace,
         HistoryOutcome::Interrupted},
        {"AnotherNamespace", gone, self.BootId, self.ProcessStart, self.PidNamespace + 1,
         HistoryOutcome::Started},
        {"AnotherNamespaceAnotherBoot", gone, otherBoot, self.ProcessStart, self.PidNamespace + 1,
         HistoryOutcome::Interrupted},
        {"EarlierRecordGone", gone, self.BootId, self.ProcessStart, 0, HistoryOutcome::Interrupted},
    };
    MakeEmpty(History.Path);
    QStringList rows;
    for (const Case& c : cases) {
        // Each the start of a press, as another instance's chain holds it.
        rows << QStringLiteral("INSERT INTO entry (station, seq, kind, at, signer, previous, hash,"
                               " signature, started, command, \"user\", host, version,"
                               " lock_number, outcome, pid, boot_id, process_start, pid_namespace,"
                               " record_id) VALUES ('elsewhere', %6, 'start', '', '', '', '', '',"
                               " '2026-12-13T00:00:00.000Z', 'upgrade', 'op',"
                               " 'here', '1', '%1', 'started', %2, '%3', %4, %5, '%1')")
                    .arg(QString::fromLatin1(c.Name))
                    .arg(c.Pid)
                    .arg(c.BootId)
                    .arg(c.Start)
                    .arg(c.Namespace)
                    .arg(rows.size() + 1);
    }
    Sql(History.Path, rows);
    const std::vector<THistoryRecord> records = Records(History.Path);
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].LockNumber, QString::fromLatin1(cases[i].Name));
        EXPECT_EQ(records[i].Outcome, cases[i].Outcome) << cases[i].Name;
    }
    // A record written here carries the namespace it is judged by.
    TSqliteHistory history(History.Path);
    THistoryRecord r;
    r.Started = QDateTime::currentDateTimeUtc();
    r.Command = QStringLiteral("view");
    r.Outcome = QStringLiteral("shown");
    ASSERT_TRUE(history.Add(r));
    EXPECT_EQ(Records(History.Path).back().PidNamespace, self.PidNamespace);
}

// Damaged files set aside within one second each keep their copy under a name of their own, and
// the message names the copy that holds the file; copies already there are never overwritten.
TEST_F(HistoryFixture, DamagedFilesSetAsideInOneSecondKeepEveryCopy) {
    const QDir dir = QFileInfo(History.Path).dir();
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    // Names the next seconds would give, taken already.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int s = 0; s < 5; ++s) {
        Write(History.Path + QStringLiteral(".damaged-") +
                  now.addSecs(s).toString(QStringLiteral("yyyyMMddTHHmmssZ")),
              QByteArray("kept ") + QByteArray::number(s));
    }
    std::vector<std::pair<QString, QByteArray>> told;
    for (const char* content : {"first damaged file\n", "second damaged file\n"}) {
        Write(History.Path, QByteArray(content).repeated(200));
        QString notice;
        {
            TSqliteHistory history(History.Path);
            ASSERT_TRUE(history.Open()) << history.Problem().toStdString();
            notice = history.TakeNotice();
        }
        const qsizetype at = notice.indexOf(QStringLiteral("已改名为 "));
        ASSERT_GE(at, 0) << notice.toStdString();
        const QString aside = notice.mid(at + 5).section(u'，', 0, 0);
        EXPECT_EQ(Bytes(aside), QByteArray(content).repeated(200)) << aside.toStdString();
        told.emplace_back(aside, QByteArray(content).repeated(200));
        ::unlink(QFile::encodeName(History.Path).constData());
    }
    ASSERT_NE(told[0].first, told[1].first);
    for (const auto& [aside, bytes] : told) {
        EXPECT_EQ(Bytes(aside), bytes) << aside.toStdString();
    }
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(Bytes(History.Path + QStringLiteral(".damaged-") +
                        now.addSecs(s).toString(QStringLiteral("yyyyMMddTHHmmssZ"))),
                  QByteArray("kept ") + QByteArray::number(s));
    }
}

// A history file others can read or write: narrowed to 0600 when it is this user's, else named
// in a warning; a folder anyone can write is named too. Each said once for the file.
TEST_F(HistoryFixture, AFileOthersCanReachIsNarrowedOrNamed) {
    const QString dir = QFileInfo(History.Path).absolutePath();
    MakeHistory(History.Path);
    const QByteArray file = QFile::encodeName(History.Path);
    ASSERT_EQ(::chmod(file.constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    struct stat st {};
    {
        const auto recorder = Recorder();
        ASSERT_TRUE(recorder->Ready());
        const QString message = recorder->TakeMessage();
        EXPECT_TRUE(message.contains(History.Path) && message.contains(QStringLiteral("0666")) &&
                    message.contains(QStringLiteral("0600")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(dir) && message.contains(QStringLiteral("0777")))
            << message.toStdString();
        ASSERT_EQ(::stat(file.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(recorder->Ready());
        EXPECT_EQ(recorder->TakeMessage(), QString()); // once
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
    {
        const auto recorder = Recorder();
        ASSERT_TRUE(recorder->Ready());
        EXPECT_EQ(recorder->TakeMessage(), QString()); // nothing to say any more
    }
    // Another user's file (the test needs root to give it away): left as it is, and named.
    ASSERT_EQ(::chmod(file.constData(), 0664), 0);
    if (::geteuid() != 0 || ::chown(file.constData(), 65534, 65534) != 0) {
        GTEST_SKIP() << "cannot give the file to another user";
    }
    const auto recorder = Recorder();
    ASSERT_TRUE(recorder->Ready());
    const QString message = recorder->TakeMessage();
    EXPECT_TRUE(message.contains(History.Path) && message.contains(QStringLiteral("0664")))
        << message.toStdString();
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// The end of an upgrade that cannot be written (a disk that fills up after the started record):
// the operator is told plainly that the outcome is not recorded, and it is written at the next
// chance of the run, the next press or a listing, so the file never keeps calling the lock's
// completed upgrade started (or, after the process, interrupted).
TEST_F(HistoryFixture, AnEndThatCannotBeWrittenIsToldAndWrittenAtTheNextChance) {
    for (const bool byPress : {true, false}) {
        SCOPED_TRACE(byPress ? "next press" : "listing");
        History.Path =
            Dir.filePath(byPress ? QStringLiteral("p/h.sqlite") : QStringLiteral("l/h.sqlite"));
        MakeEmpty(History.Path);
        Sql(History.Path, {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON entry WHEN"
                                          " NEW.kind = 'end' BEGIN SELECT RAISE(ABORT, 'no room');"
                                          " END")});
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(LockKind::Old);
        const auto recorder = Recorder();
        TRecordingSink sink;
        ASSERT_EQ(Press(recorder.get(), sink, false).Outcome, TCommandOutcome::Upgraded);
        const QString told = recorder->TakeMessage();
        for (const QString& part : {QStringLiteral("no room"), LockNumber,
                                    QStringLiteral("upgraded"), QStringLiteral("没有记入历史")}) {
            EXPECT_TRUE(told.contains(part)) << told.toStdString();
        }
        std::vector<THistoryRecord> records = Records(History.Path);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Outcome, HistoryOutcome::Started);

        Sql(History.Path, {QStringLiteral("DROP TRIGGER refuse")});
        if (byPress) {
            Prepare(LockKind::Completed);
            TRecordingSink next;
            Press(recorder.get(), next, true);
        } else {
            ASSERT_TRUE(recorder->List({}, true, records));
        }
        const QString later = recorder->TakeMessage();
        EXPECT_TRUE(later.contains(QStringLiteral("已补记")) && later.contains(LockNumber))
            << later.toStdString();
        records = Records(History.Path);
        ASSERT_EQ(records.size(), byPress ? 2u : 1u);
        EXPECT_EQ(records[0].Outcome, QStringLiteral("upgraded"));
        EXPECT_TRUE(records[0].Ended.isValid());
        EXPECT_EQ(records[0].Lines, sink.Lines);
    }
}

} // namespace
