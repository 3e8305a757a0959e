// The history in an SQLite file: checked, migrated and written one durable commit at a time.
#include "SqliteHistory.h"

#include "EntryTable.h"
#include "HistoryEntry.h"
#include "HistorySchema.h"
#include "ProcessIdentity.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The history's messages for the operator, in one place.
namespace Msg {
QString System(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
const QString NoDriver = QStringLiteral("缺少 Qt 的 SQLite 驱动（libqt6sql6-sqlite）");
QString NotRegular(const QString& kind) {
    return QStringLiteral("该路径是%1，不是普通文件").arg(kind);
}
QString Newer(int version) {
    return QStringLiteral("文件的格式版本 %1 比本程序的 %2 新，本程序不写入也不降级它")
        .arg(version)
        .arg(HistorySchemaVersion);
}
const QString NotSqlite = QStringLiteral("不是 SQLite 数据库");
QString ForeignId(qint64 id) {
    return QStringLiteral("应用标识为 %1，不是本程序的历史记录文件").arg(id);
}
QString IntegrityFailed(const QString& first) {
    return QStringLiteral("完整性检查未通过（%1）").arg(first);
}
QString Moved(const QString& file, const QString& why, const QString& aside) {
    return QStringLiteral("历史记录文件 %1 已损坏（%2），已改名为 %3，并新建了历史记录文件。")
        .arg(file, why, aside);
}
// A file mode as chmod takes it: four octal digits.
QString ModeText(unsigned mode) {
    return QString::number(mode, 8).rightJustified(4, u'0');
}
QString Narrowed(const QString& file, unsigned mode) {
    return QStringLiteral("历史记录文件 %1 的权限是 %2，其他用户也能读写，已改为 0600。")
        .arg(file, ModeText(mode));
}
QString OthersFile(const QString& file, unsigned mode) {
    return QStringLiteral(
               "历史记录文件 %1 的权限是 %2，其他用户也能读写；它不属于本用户，本程序无法收紧，"
               "请让它的所有者改为 0600。")
        .arg(file, ModeText(mode));
}
QString OpenFolder(const QString& dir, unsigned mode) {
    return QStringLiteral("历史记录所在的文件夹 %1 的权限是 %2，人人可写：其他用户能替换或删除历史"
                          "记录文件，请改为 0700。")
        .arg(dir, ModeText(mode));
}
QString NotMoved(const QString& why, const QString& error) {
    return QStringLiteral("文件已损坏（%1），且无法改名（%2）").arg(why, error);
}
} // namespace Msg

std::atomic<int> ConnectionCount{0};

// SQLite's primary result codes that say the file is no database of ours to trust.
bool IsDamage(const QSqlError& error) {
    const int code = error.nativeErrorCode().toInt() & 0xFF;
    return code == 11 /* SQLITE_CORRUPT */ || code == 26 /* SQLITE_NOTADB */;
}

// SQLite's answer that another connection holds the lock it needs.
bool IsBusy(const QSqlError& error) {
    return (error.nativeErrorCode().toInt() & 0xFF) == 5 /* SQLITE_BUSY */;
}

// Every missing folder on the way to dir, each 0700 (the records name users and locks).
bool MakeFolders(const QString& dir, QString& problem) {
    const QByteArray path = QFile::encodeName(dir);
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            problem = Msg::System(errno);
            return false;
        }
        if (slash < 0) {
            return true;
        }
    }
}

// Renames from to to, never over a file there: 0, or the errno (EEXIST when to is taken).
// A file system without the no-replace rename gets a hard link and an unlink, which fail the
// same way.
int RenameNew(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (::link(from.constData(), to.constData()) != 0) {
        return errno;
    }
    return ::unlink(from.constData()) == 0 ? 0 : errno;
}

} // namespace

TSqliteHistory::TSqliteHistory(QString file, QString keyFile)
    : File_(std::move(file)),
      // Qt SQL's names are the process's: the count's own address tells apart the connections
      // of the two history libraries, each with a count of its own, when a process loads both.
      Connection_(QStringLiteral("history-%1-%2")
                      .arg(reinterpret_cast<quintptr>(&ConnectionCount), 0, 16)
                      .arg(ConnectionCount.fetch_add(1))),
      Chain_(File_, std::move(keyFile)) {}

TSqliteHistory::~TSqliteHistory() {
    Close();
}

void TSqliteHistory::Close() {
    // The statements prepared on the connection go before it.
    Statements_.clear();
    DropConnection(Db_, Connection_);
    Open_ = Writable_ = Settled_ = false;
}

bool TSqliteHistory::Fail(const QString& problem) {
    Problem_ = problem;
    return false;
}

QString TSqliteHistory::TakeNotice() {
    return std::exchange(Notice_, QString());
}

bool TSqliteHistory::Open() {
    if (Open_ && Writable_) {
        return Settled_ || Checking_ || SettleChain();
    }
    Close();
    // A damaged file is moved aside once; a new file that fails too is a problem to report.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (OpenOnce(false)) {
        case TCheck::Usable:
            Open_ = Writable_ = true;
            Problem_.clear();
            return true;
        case TCheck::Unusable:
            Close();
            return false;
        case TCheck::Damaged: {
            const QString why = Problem_;
            Close();
            if (attempt > 0 || !MoveAside(why)) {
                return false;
            }
            break;
        }
        }
    }
    return false;
}

TSqliteHistory::TCheck TSqliteHistory::OpenOnce(bool readOnly) {
    if (!LookAtPath(readOnly) || !Connect(readOnly)) {
        return TCheck::Unusable;
    }
    const TCheck checked = CheckFile(readOnly);
    if (checked != TCheck::Usable || readOnly) {
        return checked;
    }
    const bool keyed = Chain_.Load() || Fail(Chain_.Problem());
    return keyed && Migrate() && (Checking_ || SettleChain()) ? TCheck::Usable : TCheck::Unusable;
}

bool TSqliteHistory::LookAtPath(bool readOnly) {
    const QString dir = QFileInfo(File_).absolutePath();
    QString problem;
    if (!readOnly && !MakeFolders(dir, problem)) {
        return Fail(problem);
    }
    // Made 0600 here, before SQLite makes it with the umask's mode (its log files take the
    // file's mode); and what stands at the path is looked at before SQLite opens it.
    const QByteArray name = QFile::encodeName(File_);
    const int flags = readOnly ? O_RDONLY : O_RDWR | O_CREAT;
    const int fd = ::open(name.constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        return Fail(Msg::System(errno));
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    if (statted && S_ISREG(st.st_mode) && !readOnly) {
        GuardModes(fd, st, dir);
    }
    ::close(fd);
    if (!statted || !S_ISREG(st.st_mode)) {
        return Fail(Msg::NotRegular(S_ISFIFO(st.st_mode)  ? QStringLiteral("命名管道（FIFO）")
                                    : S_ISDIR(st.st_mode) ? QStringLiteral("目录")
                                                          : QStringLiteral("特殊文件")));
    }
    Device_ = st.st_dev;
    Inode_ = st.st_ino;
    return true;
}

bool TSqliteHistory::Connect(bool readOnly) {
    Db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection_);
    if (!Db_.isValid()) {
        return Fail(Msg::NoDriver);
    }
    Db_.setDatabaseName(File_);
    Db_.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
            .arg(HistoryBusyTimeoutMs)
            .arg(readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    return Db_.open() || Fail(HistoryErrorText(Db_.lastError()));
}

bool TSqliteHistory::Run(QSqlQuery& q, const QString& sql) {
    QSqlError error;
    return RunStatement(q, error, sql);
}

TSqliteHistory::TCheck TSqliteHistory::ReadFailed(const QSqlQuery& q) {
    // A failure of a query that only reads is damage when SQLite says so, else a problem
    // (another instance holding the file too long, a read error).
    Fail(HistoryErrorText(q.lastError()));
    if (IsDamage(q.lastError())) {
        Problem_ = Msg::NotSqlite;
        return TCheck::Damaged;
    }
    return TCheck::Unusable;
}

bool TSqliteHistory::ReadHeader(QSqlQuery& q, THeader& header) {
    // The header and the schema read in one snapshot: another instance making the file commits
    // both at once, and a file seen half made would be moved aside as another's.
    bool read = Run(q, QStringLiteral("BEGIN"));
    if (read && (read = Run(q, QStringLiteral("PRAGMA application_id")) && q.next())) {
        header.ApplicationId = q.value(0).toLongLong();
    }
    if (read && (read = Run(q, QStringLiteral("PRAGMA user_version")) && q.next())) {
        header.Version = q.value(0).toInt();
    }
    read = read && Run(q, QStringLiteral("SELECT count(*) FROM sqlite_schema")) && q.next();
    if (read) {
        header.Objects = q.value(0).toInt();
        q.finish();
    }
    // Only read: the end of the snapshot has nothing to keep.
    QSqlQuery end(Db_);
    Run(end, read ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    return read;
}

TSqliteHistory::TCheck TSqliteHistory::JudgeHeader(const THeader& header) {
    const bool empty = header.Objects == 0 && header.Version == 0;
    if (header.ApplicationId != HistoryApplicationId && !(header.ApplicationId == 0 && empty)) {
        Fail(Msg::ForeignId(header.ApplicationId));
        return TCheck::Damaged;
    }
    if (header.Version > HistorySchemaVersion) {
        Fail(Msg::Newer(header.Version));
        return TCheck::Unusable;
    }
    return TCheck::Usable;
}

TSqliteHistory::TCheck TSqliteHistory::CheckFile(bool readOnly) {
    QSqlQuery q(Db_);
    THeader header;
    if (!ReadHeader(q, header)) {
        return ReadFailed(q);
    }
    if (const TCheck judged = JudgeHeader(header); judged != TCheck::Usable) {
        return judged;
    }
    if (!Run(q, QStringLiteral("PRAGMA quick_check")) || !q.next()) {
        return ReadFailed(q);
    }
    if (const QString verdict = q.value(0).toString(); verdict != QLatin1String("ok")) {
        Fail(Msg::IntegrityFailed(verdict));
        return TCheck::Damaged;
    }
    if (readOnly) {
        return TCheck::Usable;
    }
    // The log survives a crash of the program and a loss of power with every commit that
    // returned; WAL lets the readers of another instance go on while a press commits.
    if (!SwitchToWal(q) || !Run(q, QStringLiteral("PRAGMA synchronous=FULL"))) {
        return ReadFailed(q);
    }
    return TCheck::Usable;
}

bool TSqliteHistory::SwitchToWal(QSqlQuery& q) {
    // A new file is switched by the first instance that gets it alone. SQLite answers another
    // instance switching it at the same moment "busy" at once, without its busy timeout (waiting
    // there could deadlock the two), so the switch is tried again within that timeout; the
    // winner's switch is kept in the file, and the loser then finds it done.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (Run(q, QStringLiteral("PRAGMA journal_mode=WAL"))) {
            q.finish();
            return true;
        }
        if (!IsBusy(q.lastError()) || waited.elapsed() >= HistoryBusyTimeoutMs) {
            return false;
        }
        QThread::msleep(5);
    }
}

bool TSqliteHistory::Migrate() {
    TPressTable table(Db_, SqliteEngine);
    Problem_.clear();
    if (!table.Migrate([this] { return ChainPresses(); })) {
        // The old rows' chaining notes its own failure.
        return Fail(table.Newer() > 0            ? Msg::Newer(table.Newer())
                    : !table.Problem().isEmpty() ? table.Problem()
                                                 : Problem_);
    }
    return true;
}

bool TSqliteHistory::ChainPresses() {
    // The old rows hold the columns of the first form, and their entries are sealed in it: a
    // record kept before work orders has none to seal.
    const int form = HistoryEntryForm::First;
    QSqlQuery q(Db_);
    if (!Run(q, QStringLiteral("SELECT %1 FROM press ORDER BY id").arg(HistoryColumnNames(form)))) {
        return Fail(HistoryErrorText(q.lastError()));
    }
    std::vector<THistoryEntry> old;
    while (q.next()) {
        THistoryEntry entry;
        entry.Kind = HistoryEntryKind::Migrated;
        entry.Form = form;
        int c = 0;
        for (const THistoryColumn& column : HistoryColumns()) {
            if (column.Form <= form) {
                column.Read(entry.Record, q.value(c++));
            }
        }
        old.push_back(std::move(entry));
    }
    q.finish();
    // A file without records gets its chain's first entry when opened, as a new file does.
    if (old.empty()) {
        return true;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    if (!Chain_.Start(table, form)) {
        return Fail(Chain_.Problem());
    }
    for (THistoryEntry& entry : old) {
        if (!Chain_.Append(table, entry)) {
            return Fail(Chain_.Problem());
        }
    }
    return true;
}

bool TSqliteHistory::SettleChain() {
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    QString notice;
    Problem_.clear();
    const bool settled =
        table.InTransaction([&] { return Chain_.Settle(table, notice) && MarkInterrupted(table); });
    if (!settled) {
        return Fail(!Problem_.isEmpty()           ? Problem_
                    : !Chain_.Problem().isEmpty() ? Chain_.Problem()
                                                  : table.Problem());
    }
    Chain_.WriteNote();
    Settled_ = true;
    if (!notice.isEmpty()) {
        AppendLine(ChainNotice_, notice);
    }
    return true;
}

bool TSqliteHistory::MarkInterrupted(TEntryTable& table) {
    std::vector<THistoryRecord> started;
    if (!table.Started(started)) {
        return Fail(table.Problem());
    }
    for (const THistoryRecord& record : started) {
        const TProcessIdentity process{record.Pid, record.BootId, record.ProcessStart,
                                       record.PidNamespace};
        if (ProcessIsAlive(process)) {
            continue;
        }
        THistoryEntry entry;
        entry.Kind = HistoryEntryKind::Interrupted;
        entry.Record = record;
        entry.Record.Outcome = HistoryOutcome::Interrupted;
        if (!Chain_.Append(table, entry)) {
            return Fail(Chain_.Problem());
        }
    }
    return true;
}

void TSqliteHistory::GuardModes(int fd, const struct stat& st, const QString& dir) {
    // Said once for the file's life in this process, whatever the next opens find.
    if (ModesChecked_) {
        return;
    }
    ModesChecked_ = true;
    QStringList told;
    const unsigned mode = st.st_mode & 07777;
    if ((mode & 077) != 0) {
        if (st.st_uid == ::geteuid() && ::fchmod(fd, 0600) == 0) {
            told << Msg::Narrowed(File_, mode);
            // Its log and index were made with its mode: they hold the same records.
            for (const char* suffix : {"-wal", "-shm"}) {
                const QByteArray part = QFile::encodeName(File_ + QLatin1String(suffix));
                // Through a descriptor of the file itself: never a link's target.
                const int partFd = ::open(part.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
                                                                O_NOCTTY | O_CLOEXEC);
                if (partFd < 0) {
                    continue;
                }
                struct stat partSt {};
                if (::fstat(partFd, &partSt) == 0 && S_ISREG(partSt.st_mode) &&
                    partSt.st_uid == ::geteuid()) {
                    ::fchmod(partFd, 0600);
                }
                ::close(partFd);
            }
        } else {
            told << Msg::OthersFile(File_, mode);
        }
    }
    struct stat dirSt {};
    // A sticky folder (/tmp) lets no one replace another's file.
    if (::stat(QFile::encodeName(dir).constData(), &dirSt) == 0 && (dirSt.st_mode & S_IWOTH) != 0 &&
        (dirSt.st_mode & S_ISVTX) == 0) {
        told << Msg::OpenFolder(dir, dirSt.st_mode & 07777);
    }
    if (!told.isEmpty()) {
        AppendLine(Notice_, told.join(u'\n'));
    }
}

bool TSqliteHistory::MoveAside(const QString& why) {
    const QByteArray name = QFile::encodeName(File_);
    struct stat st {};
    // Another instance may have moved it and started a new file already: that one stays.
    if (::stat(name.constData(), &st) != 0 || st.st_dev != Device_ || st.st_ino != Inode_) {
        return true;
    }
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
    // A name no file has, taken in the rename itself: another file set aside in the same second
    // (by this instance or another) keeps its copy.
    QString aside;
    int error = EEXIST;
    for (int n = 1; n <= 1000 && error == EEXIST; ++n) {
        aside = File_ + QStringLiteral(".damaged-") + stamp +
                (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        error = RenameNew(name, QFile::encodeName(aside));
    }
    if (error != 0) {
        return Fail(Msg::NotMoved(why, Msg::System(error)));
    }
    // The log belongs to the damaged file; the shared-memory index is rebuilt from a log.
    RenameNew(QFile::encodeName(File_ + QStringLiteral("-wal")),
              QFile::encodeName(aside + QStringLiteral("-wal")));
    ::unlink(QFile::encodeName(File_ + QStringLiteral("-shm")).constData());
    AppendLine(Notice_, Msg::Moved(File_, why, aside));
    return true;
}

bool TSqliteHistory::Append(const QString& kind, THistoryRecord& record, bool ending) {
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    THistoryEntry entry;
    entry.Kind = kind;
    entry.Record = record;
    Problem_.clear();
    const auto append = [&] {
        return Chain_.ReadTip(table) && (!ending || KeepUnended(table, entry.Record)) &&
               Chain_.Append(table, entry);
    };
    if (!table.InTransaction(append)) {
        return Fail(!Chain_.Problem().isEmpty() ? Chain_.Problem() : table.Problem());
    }
    Chain_.WriteNote();
    if (record.Id == 0) {
        record.Id = entry.Id;
    }
    record.Station = entry.Station;
    record.Seq = entry.Seq;
    return true;
}

bool TSqliteHistory::KeepUnended(TEntryTable& table, THistoryRecord& record) {
    std::optional<THistoryEntry> latest;
    if (!table.LatestOf(record.RecordId, latest)) {
        return Fail(table.Problem());
    }
    // The end says how the press ended; when and where it started, who pressed and its process
    // stay as its earlier entries say.
    if (latest) {
        THistoryRecord kept = latest->Record;
        for (const THistoryColumn& column : HistoryColumns()) {
            if (column.Ending) {
                column.Read(kept, column.Write(record));
            }
        }
        record = kept;
    }
    return true;
}

bool TSqliteHistory::Add(THistoryRecord& record) {
    if (!Open()) {
        return false;
    }
    const TProcessIdentity self = CurrentProcess();
    record.Pid = self.Pid;
    record.BootId = self.BootId;
    record.ProcessStart = self.ProcessStart;
    record.PidNamespace = self.PidNamespace;
    if (record.RecordId.isEmpty()) {
        record.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    // An upgrade about to write starts its press; a press that wrote nothing is recorded whole.
    return Append(record.Outcome == HistoryOutcome::Started ? HistoryEntryKind::Start
                                                            : HistoryEntryKind::End,
                  record, false);
}

bool TSqliteHistory::Update(const THistoryRecord& record) {
    THistoryRecord ended = record;
    return Append(HistoryEntryKind::End, ended, true);
}

bool TSqliteHistory::OpenToRead() {
    // A file that cannot be written (a read-only share) can still be read.
    if (Open_ || Open()) {
        return true;
    }
    const QString problem = Problem_;
    Close();
    if (OpenOnce(true) != TCheck::Usable) {
        Close();
        return false;
    }
    Open_ = true;
    Problem_ = problem;
    return true;
}

bool TSqliteHistory::List(const THistoryFilter& filter, std::vector<THistoryRecord>& records) {
    records.clear();
    if (!OpenToRead()) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    return table.List(filter, false, false, records) || Fail(table.Problem());
}

bool TSqliteHistory::Reconcile(const QStringList& locks, THistoryReconcileRows& rows) {
    rows = THistoryReconcileRows();
    if (!OpenToRead()) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    return table.Reconcile(locks, QString(), rows) || Fail(table.Problem());
}

bool TSqliteHistory::Entries(std::vector<THistoryEntry>& entries, TChainKnowledge& known) {
    entries.clear();
    known = TChainKnowledge();
    // No file: nothing recorded, and asking makes none (nor a key).
    if (!Open_ && !QFileInfo::exists(File_)) {
        return true;
    }
    // The chain is read as it stands: a break at its end is for the check to find (the note
    // knows a later entry), not to be written over first.
    Checking_ = true;
    const bool opened = OpenToRead();
    Checking_ = false;
    if (!opened) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    if (!table.Entries(QString(), {}, entries)) {
        return Fail(table.Problem());
    }
    // What the station knows of its own chain: its key, and its note of its last entry.
    if (Chain_.Load()) {
        known.Keys.push_back(Chain_.KeyText());
        for (QByteArray& former : Chain_.FormerKeys()) {
            known.Keys.push_back(std::move(former));
        }
        if (const qint64 noted = Chain_.NotedSeq(); noted > 0) {
            known.KnownLast.emplace_back(Chain_.Key().StationId, noted);
        }
    }
    return true;
}

bool TSqliteHistory::KeyText(QByteArray& text) {
    text.clear();
    // The key lives beside the file: its folder made as the file's would be.
    QString problem;
    if (!MakeFolders(QFileInfo(File_).absolutePath(), problem)) {
        return Fail(problem);
    }
    if (!Chain_.Load()) {
        return Fail(Chain_.Problem());
    }
    text = Chain_.KeyText();
    return true;
}

bool TSqliteHistory::Unsent(qint64& count, QDateTime& oldest) {
    count = 0;
    oldest = {};
    // No file: nothing recorded, nothing waiting, and asking makes no file.
    if (!Open_ && !QFileInfo::exists(File_)) {
        return true;
    }
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    return table.CountUnsent(Chain_.Key().StationId, count, oldest) || Fail(table.Problem());
}

bool TSqliteHistory::OldestUnsent(QDateTime& oldest) {
    oldest = {};
    if (!Open_ && !QFileInfo::exists(File_)) {
        return true;
    }
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    return table.OldestUnsent(Chain_.Key().StationId, oldest) || Fail(table.Problem());
}

bool TSqliteHistory::UnsentRecords(int limit, std::vector<THistoryRecord>& records) {
    records.clear();
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    return table.UnsentRecords(Chain_.Key().StationId, limit, records) || Fail(table.Problem());
}

bool TSqliteHistory::UnsentEntries(int limit, std::vector<THistoryEntry>& entries) {
    entries.clear();
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    return table.UnsentEntries(Chain_.Key().StationId, limit, entries) || Fail(table.Problem());
}

bool TSqliteHistory::MarkSeqsSent(const std::vector<qint64>& seqs) {
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, SqliteEngine, &Statements_);
    const qint64 upTo = seqs.empty() ? 0 : *std::max_element(seqs.begin(), seqs.end());
    return table.MarkSent(Chain_.Key().StationId, upTo, QDateTime::currentDateTimeUtc()) ||
           Fail(table.Problem());
}

bool TSqliteHistory::MarkSent(const std::vector<THistoryRecord>& records) {
    std::vector<qint64> seqs;
    for (const THistoryRecord& record : records) {
        seqs.push_back(record.Seq);
    }
    return MarkSeqsSent(seqs);
}

bool TSqliteHistory::MarkEntriesSent(const std::vector<THistoryEntry>& entries) {
    std::vector<qint64> seqs;
    for (const THistoryEntry& entry : entries) {
        seqs.push_back(entry.Seq);
    }
    return MarkSeqsSent(seqs);
}
