// The administrator's commands on the central database, each one transaction through libpq.
#include "CentralAdmin.h"

#include "CentralHistory.h"
#include "CentralSchema.h"
#include "ChainCheck.h"
#include "ServerText.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace {

using TResult = TCentralAdminReport::TResult;

// The administrator's messages, in one place. None holds a password.
namespace Msg {
QString Failed(const QString& server, const QString& why) {
    return WithServerText(QStringLiteral("历史数据库 %1 出错").arg(server), why);
}
QString Unreachable(const QString& server, const QString& why) {
    return WithServerText(QStringLiteral("无法连接历史数据库 %1").arg(server), why);
}
QString NotSuperuser(const QString& server, const QString& user) {
    return QStringLiteral("历史数据库 %1 的用户 %2 不是超级用户：central 命令须由数据库管理员运行")
        .arg(server, user);
}
QString Newer(const QString& server, int version) {
    return QStringLiteral(
               "历史数据库 %1 的中央历史记录结构是版本 %2，比本程序的 %3 新：本程序不改动它")
        .arg(server)
        .arg(version)
        .arg(CentralSchemaVersion);
}
// A version below 0 is Version()'s mark for a schema that is not there. 0 or more is a schema
// older than this program's, and the message then names both versions.
QString NotInstalled(const QString& server, int version) {
    return version < 0
               ? QStringLiteral(
                     "历史数据库 %1 还没有中央历史记录结构：请先运行 upsoftdog central init")
                     .arg(server)
               : QStringLiteral("历史数据库 %1 的中央历史记录结构是版本 %2，本程序是 %3：请先运行 "
                                "upsoftdog central init")
                     .arg(server)
                     .arg(version)
                     .arg(CentralSchemaVersion);
}
const QString PasswordGiven =
    QStringLiteral("--database 不能含有口令（password）：口令来自 ~/.pgpass、服务文件、PGPASSWORD "
                   "或终端上的提示，不写在命令行上");
QString BadName(const QString& name) {
    // The four values go in with one arg call, which replaces all the markers in a single pass.
    // name has just failed the check and may hold anything: a "%2" typed as part of it is shown as
    // typed, where chained calls would fill it with a role's name.
    return QStringLiteral(
               "登录名“%1”不可用：应由小写字母、数字和 _ 组成，以字母开头，至多 63 个字节，"
               "且不以 pg_ 开头、不是 public、none、%2、%3 或 %4")
        .arg(name, QLatin1String(CentralOwnerRole), QLatin1String(CentralStationRole),
             QLatin1String(CentralReaderRole));
}
QString NotOfGroup(const QString& name, const char* group) {
    return QStringLiteral("数据库中已有角色 %1，但它不是 %2 的成员，或能做更多的事（超级用户、"
                          "建库、建角色、复制、绕过行级安全）：不改动它")
        .arg(name, QLatin1String(group));
}
QString NoStation(const QString& name) {
    return QStringLiteral("历史数据库中没有工作站 %1").arg(name);
}
QString KeyUnreadable(const QString& file, const QString& why) {
    return QStringLiteral("无法读取公钥文件 %1：%2").arg(file, why);
}
QString KeyWithoutStation(const QString& file) {
    return QStringLiteral(
               "公钥文件 %1 没有写明工作站（station:）：请用该工作站 upsoftdog history key "
               "的输出")
        .arg(file);
}
QString OtherStation(const QString& name, const QString& bound, const QString& key) {
    return QStringLiteral("工作站 %1 已绑定工作站标识 %2，公钥文件却属于 %3：不改动它")
        .arg(name, bound, key);
}
// from is the version found before the steps ran, with a missing schema counted as 0. With
// CentralSchemaVersion at 4, for example, from 4 reports nothing to do, 0 a fresh install of 4,
// and 2 an upgrade from 2 to 4.
QString Installed(const QString& server, int from) {
    return from == CentralSchemaVersion
               ? QStringLiteral("历史数据库 %1：中央历史记录结构已是版本 %2。")
                     .arg(server)
                     .arg(from)
           : from == 0 ? QStringLiteral("历史数据库 %1：已安装中央历史记录结构版本 %2。")
                             .arg(server)
                             .arg(CentralSchemaVersion)
                       : QStringLiteral("历史数据库 %1：中央历史记录结构已从版本 %2 升级到 %3。")
                             .arg(server)
                             .arg(from)
                             .arg(CentralSchemaVersion);
}
QString Partitions(const QDate& last) {
    return QStringLiteral("按月的条目分区已建到 %1。")
        .arg(last.toString(QStringLiteral("yyyy-MM")));
}
QString Removed(const QString& name) {
    return QStringLiteral("工作站 %1 已停用：它不能再登录，它送来的条目都保留着。").arg(name);
}
const QString ListHeader =
    QStringLiteral("登录名\t工作站标识\t状态\t最后序号\t最后条目送达时间\t公钥");
const QString Enabled = QStringLiteral("启用");
const QString Disabled = QStringLiteral("停用");
} // namespace Msg

// Whether a connection string gives a password (one it cannot parse is told by the target's
// reading).
bool HasPassword(const QString& database) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(database.toUtf8().constData(), &error);
    PQfreemem(error);
    bool given = false;
    // When the string does not parse, options is null: the loop is skipped and the answer is
    // false. The run then goes on to ReadCentralTarget, which refuses the same string with its own
    // message.
    for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        given = given || (qstrcmp(o->keyword, "password") == 0 && o->val != nullptr);
    }
    PQconninfoFree(options);
    return given;
}

// How long one statement of the administrator's may run: ten minutes (a first install brings
// over every row the stations kept).
constexpr int StatementMs = 600 * 1000;

// A result copied out of libpq as text, so it outlives the PGresult. An SQL NULL arrives as an
// empty string, which is why the queries here use coalesce or compare with "t", the text form of
// true.
struct TRows {
    std::vector<std::vector<QString>> Rows;
    // A cell that is not there reads as an empty string. A check such as Value() == "t" therefore
    // fails the same way for no row, NULL and false; a caller that must tell a missing row apart
    // looks at Rows.empty().
    QString Value(std::size_t row = 0, std::size_t column = 0) const {
        return row < Rows.size() && column < Rows[row].size() ? Rows[row][column] : QString();
    }
};

// One connection of the administrator's.
class TAdminConnection {
public:
    explicit TAdminConnection(QString server) : Server_(std::move(server)) {}
    // PQfinish accepts null, so a connection that was never made needs no test. Closing it also
    // ends a transaction still open, which the server then rolls back: Run() relies on this when
    // it returns before its ROLLBACK.
    ~TAdminConnection() { PQfinish(Conn_); }
    TAdminConnection(const TAdminConnection&) = delete;
    TAdminConnection& operator=(const TAdminConnection&) = delete;

    TResult Connect(const TCentralAdminRequest& request, const TCentralTarget& target) {
        // These four byte arrays own the text that the values list below only points into. They
        // must stay alive, by name, until PQconnectdbParams has returned.
        const QByteArray database = request.Database.toUtf8();
        const QByteArray password = request.Password.toUtf8();
        const QByteArray mode = target.SslMode.toUtf8();
        // Both settings travel with the connection request, so they hold from the first statement
        // on. statement_timeout counts in milliseconds: 600 * 1000 gives 600000.
        const QByteArray options =
            QStringLiteral("-c statement_timeout=%1 -c client_min_messages=warning")
                .arg(StatementMs)
                .toUtf8();
        std::vector<const char*> keys = {"dbname", "connect_timeout", "options",
                                         "application_name"};
        std::vector<const char*> values = {database.constData(), "10", options.constData(),
                                           "upsoftdog-central"};
        if (!request.Password.isEmpty()) {
            keys.push_back("password");
            values.push_back(password.constData());
        }
        if (!target.SslMode.isEmpty()) {
            keys.push_back("sslmode");
            values.push_back(mode.constData());
        }
        // libpq takes no length for the two lists and stops at the first null keyword, so any
        // optional keyword has to be added before this point. The lists must also stay in step,
        // one value for each keyword.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // The string's own keywords come after and win, its connect_timeout included.
        Conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
        if (Conn_ != nullptr && PQstatus(Conn_) == CONNECTION_OK) {
            return TResult::Done;
        }
        // NeedsPassword is answered only when the request came without a password, so that the
        // caller can ask for one and run the request again. A password that was given and refused
        // ends as Failed, and a caller that asks on NeedsPassword is not sent round in a loop.
        if (Conn_ != nullptr && request.Password.isEmpty() && PQconnectionNeedsPassword(Conn_)) {
            User_ = QString::fromUtf8(PQuser(Conn_));
            return TResult::NeedsPassword;
        }
        Problem_ = Msg::Unreachable(
            Server_, Conn_ != nullptr ? QString::fromUtf8(PQerrorMessage(Conn_)).trimmed()
                                      : QStringLiteral("out of memory"));
        return TResult::Failed;
    }

    PGconn* Handle() const { return Conn_; }
    // The user the connection asked a password for.
    QString User() const { return User_; }
    QString Problem() const { return Problem_; }

    // Runs sql with params ($1, $2, ...), its rows in rows; false with Problem().
    bool Run(const QString& sql, const QStringList& params = {}, TRows* rows = nullptr) {
        // bytes owns the UTF-8 text and values only points into it, so bytes must live until the
        // statement has run. An empty or null QString is sent as an empty string and never as SQL
        // NULL: a statement that wants NULL has to convert it, as RegisterStation does with
        // nullif.
        std::vector<QByteArray> bytes;
        std::vector<const char*> values;
        for (const QString& param : params) {
            bytes.push_back(param.toUtf8());
        }
        for (const QByteArray& value : bytes) {
            values.push_back(value.constData());
        }
        const QByteArray text = sql.toUtf8();
        // Without parameters the text goes through PQexec, which also accepts several statements
        // in one string. PQexecParams takes a single statement; with null for the types the server
        // infers them, and the final 0 asks for the results as text, which the copying below
        // depends on.
        std::unique_ptr<PGresult, decltype(&PQclear)> result(
            params.isEmpty()
                ? PQexec(Conn_, text.constData())
                : PQexecParams(Conn_, text.constData(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0),
            &PQclear);
        // libpq returns no result at all when it runs out of memory or cannot send. That is
        // treated as a fatal error, and the reason then comes from the connection, as it also does
        // when the result carries no primary message.
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* why =
                result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            Problem_ = Msg::Failed(
                Server_, QString::fromUtf8(why != nullptr ? why : PQerrorMessage(Conn_)).trimmed());
            return false;
        }
        if (rows != nullptr) {
            // rows is touched only after success. After a failed statement it still holds what an
            // earlier one put there, so callers return on false before reading it.
            rows->Rows.clear();
            for (int r = 0; r < PQntuples(result.get()); ++r) {
                std::vector<QString> row;
                for (int c = 0; c < PQnfields(result.get()); ++c) {
                    row.push_back(QString::fromUtf8(PQgetvalue(result.get(), r, c)));
                }
                rows->Rows.push_back(std::move(row));
            }
        }
        return true;
    }
    // Stops at the first statement that fails and leaves its reason in Problem(). An empty list
    // succeeds.
    bool RunAll(const QStringList& statements) {
        for (const QString& sql : statements) {
            if (!Run(sql)) {
                return false;
            }
        }
        return true;
    }
    // name as an SQL identifier, quoted by libpq.
    QString Identifier(const QString& name) const { return Escaped(name, PQescapeIdentifier); }
    // text as an SQL literal, quoted by libpq.
    QString Literal(const QString& text) const { return Escaped(text, PQescapeLiteral); }
    QString Fail(const QString& problem) {
        Problem_ = problem;
        return problem;
    }

private:
    // libpq quotes by the connection's encoding and settings, so this needs a connection that is
    // open. The escaped text is libpq's memory and is copied before it is freed.
    QString Escaped(const QString& text, char* (*escape)(PGconn*, const char*, size_t)) const {
        const QByteArray bytes = text.toUtf8();
        char* escaped = escape(Conn_, bytes.constData(), static_cast<size_t>(bytes.size()));
        const QString quoted = escaped != nullptr ? QString::fromUtf8(escaped) : QString();
        PQfreemem(escaped);
        return quoted;
    }

    QString Server_;
    PGconn* Conn_ = nullptr;
    QString Problem_;
    QString User_;
};

// The central commands' run: the connection, its transaction, and what it prints.
class TAdminRun {
public:
    explicit TAdminRun(const TCentralAdminRequest& request) : Request_(request) {}

    TCentralAdminReport Run() {
        // ReadCentralTarget is the reader used for a station's settings, filled here with just the
        // string and a timeout. Of its answer the run uses only Server, for the messages, and
        // SslMode, for the connection.
        THistoryCentral central;
        central.Database = Request_.Database;
        central.ConnectTimeout = 10;
        TCentralTarget target;
        QString problem;
        // Asked before ReadCentralTarget, which refuses a password too but speaks of the
        // deployment settings, where this string came from --database.
        if (HasPassword(Request_.Database)) {
            return Answer(TResult::BadInput, Msg::PasswordGiven);
        }
        if (!ReadCentralTarget(central, target, problem)) {
            return Answer(TResult::BadInput, problem);
        }
        Server_ = target.Server;
        if (NeedsName() && !IsCentralLoginName(Request_.Name)) {
            return Answer(TResult::BadInput, Msg::BadName(Request_.Name));
        }
        // The key file is read before any connection is made, so an unreadable one costs no
        // database work. The file is optional: without it Key_ stays empty, and RegisterStation
        // takes that as a station not yet bound to an identity.
        if (Request_.Verb == TCentralVerb::AddStation && !Request_.KeyFile.isEmpty() &&
            !ReadKey()) {
            return Answer(TResult::BadInput, Problem_);
        }
        Db_ = std::make_unique<TAdminConnection>(Server_);
        if (const TResult connected = Db_->Connect(Request_, target); connected != TResult::Done) {
            TCentralAdminReport report = Answer(connected, Db_->Problem());
            report.Server = Server_;
            report.User = Db_->User();
            return report;
        }
        // Everything from here to COMMIT is one transaction. When the superuser check fails
        // nothing has been changed, and the transaction ends as the connection closes with this
        // object.
        if (!Db_->Run(QStringLiteral("BEGIN")) || !Superuser()) {
            return Answer(Result_, Db_->Problem());
        }
        if (!Do() || !Db_->Run(QStringLiteral("COMMIT"))) {
            // A ROLLBACK that succeeds leaves Problem() alone, so the answer still gives the
            // reason the command failed.
            Db_->Run(QStringLiteral("ROLLBACK"));
            return Answer(Result_, Db_->Problem());
        }
        return Answer(TResult::Done, QString());
    }

private:
    bool NeedsName() const {
        return Request_.Verb == TCentralVerb::AddStation ||
               Request_.Verb == TCentralVerb::AddReader ||
               Request_.Verb == TCentralVerb::RemoveStation;
    }

    TCentralAdminReport Answer(TResult result, const QString& problem) {
        TCentralAdminReport report;
        report.Result = result;
        report.Problem = problem;
        // Output is handed over only once COMMIT has succeeded. Text gathered before a failure is
        // dropped, so nobody is shown a password for a login that was rolled back.
        if (result == TResult::Done) {
            report.Output = Output_.toUtf8();
        }
        return report;
    }

    // Ends a command for a reason of the program's own, with the result that fits it. Failed SQL
    // does not come through here: it leaves Result_ at its initial Failed. Db_ must exist, so this
    // is for use after the connection is made.
    bool Refuse(TResult result, const QString& problem) {
        Result_ = result;
        Db_->Fail(problem);
        return false;
    }

    // Runs before Db_ exists, so its reason goes into this object's own Problem_ and not through
    // Refuse. At most 65536 bytes of the file are read.
    bool ReadKey() {
        QFile file(Request_.KeyFile);
        if (!file.open(QIODevice::ReadOnly)) {
            Problem_ = Msg::KeyUnreadable(Request_.KeyFile, file.errorString());
            return false;
        }
        QString why;
        const std::optional<TTrustedKey> key = ParseKeyText(file.read(64 * 1024), why);
        if (!key) {
            Problem_ = Msg::KeyUnreadable(Request_.KeyFile, why);
            return false;
        }
        if (key->Station.isEmpty()) {
            Problem_ = Msg::KeyWithoutStation(Request_.KeyFile);
            return false;
        }
        Key_ = *key;
        return true;
    }

    // pg_roles is read for current_user, the role whose rights the following statements would use.
    // The same row brings the name for the refusal.
    bool Superuser() {
        TRows rows;
        if (!Db_->Run(QStringLiteral("SELECT rolsuper, current_user FROM pg_roles"
                                     " WHERE rolname = current_user"),
                      {}, &rows)) {
            return false;
        }
        return rows.Value() == QLatin1String("t") ||
               Refuse(TResult::Failed, Msg::NotSuperuser(Server_, rows.Value(0, 1)));
    }

    // The schema's version: -1 when it is not there.
    bool Version(int& version) {
        // to_regclass gives NULL for a table that does not exist, where naming it in a query would
        // be an error, and an error would abort the whole transaction. Hence two queries: the
        // second runs only when the table is there, and gives 0 for one without rows.
        TRows rows;
        if (!Db_->Run(QStringLiteral("SELECT to_regclass('upsoftdog.schema_version') IS NOT NULL"),
                      {}, &rows)) {
            return false;
        }
        version = -1;
        if (rows.Value() != QLatin1String("t")) {
            return true;
        }
        if (!Db_->Run(
                QStringLiteral("SELECT coalesce(max(version), 0) FROM upsoftdog.schema_version"),
                {}, &rows)) {
            return false;
        }
        version = rows.Value().toInt();
        return true;
    }

    // The schema as this program knows it, for every command but init.
    bool Current() {
        // Both directions are refused, because the other commands' statements are written for
        // exactly this version. An older or missing schema sends the administrator to init, the
        // one command that does not pass through here.
        int version = 0;
        if (!Version(version)) {
            return false;
        }
        if (version > CentralSchemaVersion) {
            return Refuse(TResult::Failed, Msg::Newer(Server_, version));
        }
        return version == CentralSchemaVersion ||
               Refuse(TResult::Failed, Msg::NotInstalled(Server_, version));
    }

    bool Do() {
        switch (Request_.Verb) {
        case TCentralVerb::Init:
            return Init();
        case TCentralVerb::Maintain:
            return Current() && MakePartitions();
        case TCentralVerb::AddStation:
            return Current() && AddLogin(CentralStationRole);
        case TCentralVerb::AddReader:
            return Current() && AddLogin(CentralReaderRole);
        case TCentralVerb::ListStations:
            return Current() && ListStations();
        case TCentralVerb::RemoveStation:
            return Current() && RemoveStation();
        }
        // Reached only by a verb without a case above. Nothing has set a problem by then, so the
        // answer is Failed with an empty message.
        return false;
    }

    bool Init() {
        // One install at a time, however many administrators start one.
        int version = 0;
        // The lock comes first and is held until the transaction ends. A second init waits here
        // and reads the version only after the first has finished; with the two swapped, both
        // could read the old version and run the same steps.
        if (!Db_->Run(
                QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('upsoftdog central'))")) ||
            !Db_->Run(CentralRolesStatement()) || !Version(version)) {
            return false;
        }
        // The statement for the roles has already run here; the rollback that follows the refusal
        // undoes it.
        if (version > CentralSchemaVersion) {
            return Refuse(TResult::Failed, Msg::Newer(Server_, version));
        }
        // A missing schema (-1) and an empty version table (0) both start at step 1. With version
        // 2 found and CentralSchemaVersion at 4, steps 3 and 4 run, at indexes 2 and 3; at 4 the
        // loop does nothing. CentralSteps() must hold at least CentralSchemaVersion entries.
        const int from = std::max(version, 0);
        const std::vector<TCentralStep>& steps = CentralSteps();
        for (int step = from + 1; step <= CentralSchemaVersion; ++step) {
            const TCentralStep& s = steps[static_cast<std::size_t>(step - 1)];
            // Each step has three parts: Before and After run as the administrator, AsOwner as
            // upsoftdog_owner, so that what it creates belongs to that role. SET LOCAL would end
            // with the transaction in any case; RESET ROLE is there for the statements that still
            // follow. The version is set by an UPDATE, so its row must exist once step 1 is
            // through.
            if (!Db_->RunAll(s.Before) ||
                !Db_->Run(QStringLiteral("SET LOCAL ROLE upsoftdog_owner")) ||
                !Db_->RunAll(s.AsOwner) || !Db_->Run(QStringLiteral("RESET ROLE")) ||
                !Db_->RunAll(s.After) ||
                !Db_->Run(QStringLiteral("UPDATE upsoftdog.schema_version SET version = $1"),
                          {QString::number(step)})) {
                return false;
            }
        }
        Output_ += Msg::Installed(Server_, from) + u'\n';
        // Also when the schema was already current, so a repeated init extends the partitions as
        // Maintain does.
        return MakePartitions();
    }

    bool MakePartitions() {
        TRows rows;
        // The date is the database server's, in UTC, so this machine's clock and time zone have no
        // say in which month is the current one.
        if (!Db_->Run(QStringLiteral("SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD')"), {},
                      &rows)) {
            return false;
        }
        const QDate today = QDate::fromString(rows.Value(), Qt::ISODate);
        // Counting from the first of the month keeps addMonths exact; from the 31st it would be
        // cut to the length of shorter months.
        QDate month(today.year(), today.month(), 1);
        // The current month counts too, so CentralMonthsAhead + 1 months are covered. With 2, run
        // in November: November, December and January. Later runs pass over the same months again,
        // so the statements must accept a partition that is already there.
        for (int ahead = 0; ahead <= CentralMonthsAhead; ++ahead, month = month.addMonths(1)) {
            if (!Db_->RunAll(CentralPartitionStatements(month))) {
                return false;
            }
        }
        // The loop leaves month one past the last one made: in that example February, so January
        // is reported.
        Output_ += Msg::Partitions(month.addMonths(-1)) + u'\n';
        return true;
    }

    // The login of Request_.Name in group: made when missing; one there already must be of the
    // group and able to do nothing more.
    bool Login(const char* group) {
        TRows rows;
        // The query has three outcomes: no row means the name is free, "t" a fitting member, "f" a
        // role to leave alone. The rolsuper test is needed because pg_has_role counts a superuser
        // as a member of every role.
        if (!Db_->Run(QStringLiteral(
                          "SELECT pg_has_role(r.oid, $2, 'MEMBER') AND NOT (r.rolsuper OR"
                          " r.rolcreatedb OR r.rolcreaterole OR r.rolreplication OR r.rolbypassrls)"
                          " FROM pg_roles AS r WHERE r.rolname = $1"),
                      {Request_.Name, QLatin1String(group)}, &rows)) {
            return false;
        }
        const QString name = Db_->Identifier(Request_.Name);
        if (rows.Rows.empty()) {
            // group goes in unquoted: it is one of the schema's own role constants, handed down by
            // Do().
            return Db_->Run(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(name, group));
        }
        return rows.Value() == QLatin1String("t") ||
               Refuse(TResult::BadInput, Msg::NotOfGroup(Request_.Name, group));
    }

    // A password of 24 random bytes (192 bits), as letters, digits, "-" and "_".
    static QString NewPassword() {
        // fillRange counts 32-bit words, so 24 bytes are 6 of them; the size must stay a multiple
        // of 4. Base64 turns each 3 bytes into 4 characters, which makes a password of 32
        // characters.
        QByteArray bytes(24, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / 4);
        return QString::fromLatin1(
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    // The login's password: a new one, given to the server only as its SCRAM verifier (made
    // here, so the password itself crosses no wire and lands in no server log); none for a
    // certificate login.
    bool SetPassword(QString& password) {
        const QString name = Db_->Identifier(Request_.Name);
        if (Request_.Certificate) {
            // LOGIN is set in both branches because RemoveStation takes it away: adding a removed
            // station again lets it log in. password stays empty here, and AddLogin then prints no
            // password line.
            return Db_->Run(QStringLiteral("ALTER ROLE %1 LOGIN PASSWORD NULL").arg(name));
        }
        // A login that already exists gets a new password too, and its earlier one stops working
        // once the transaction commits.
        password = NewPassword();
        // The algorithm is named, so libpq need not ask the server for its password_encryption
        // setting. The verifier is libpq's memory and is freed once it has been quoted.
        char* verifier = PQencryptPasswordConn(Db_->Handle(), password.toUtf8().constData(),
                                               Request_.Name.toUtf8().constData(), "scram-sha-256");
        if (verifier == nullptr) {
            return Refuse(TResult::Failed,
                          Msg::Failed(Server_, QString::fromUtf8(PQerrorMessage(Db_->Handle()))));
        }
        const QString literal = Db_->Literal(QString::fromUtf8(verifier));
        PQfreemem(verifier);
        return Db_->Run(QStringLiteral("ALTER ROLE %1 LOGIN PASSWORD %2").arg(name, literal));
    }

    // The connection string of the login: this connection's server and database.
    QString LoginDatabase() const {
        const auto quoted = [](QString value) {
            // Backslashes are doubled first; the other way round, those just added before the
            // quotes would be doubled as well. A database named it's becomes 'it\'s'.
            value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
            return u'\'' + value + u'\'';
        };
        // Asked of the open connection and not of Request_.Database, so a host, port or database
        // name that came from a service file, the environment or a default is written out in full.
        PGconn* c = Db_->Handle();
        QString text =
            QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                .arg(quoted(QString::fromUtf8(PQhost(c))), quoted(QString::fromUtf8(PQport(c))),
                     quoted(QString::fromUtf8(PQdb(c))), quoted(Request_.Name));
        if (Request_.Certificate) {
            // ReadCentralTarget refuses a client certificate under any other mode, so the printed
            // settings name the one that works.
            text += QStringLiteral(" sslmode=verify-full");
        }
        return text;
    }

    bool AddLogin(const char* group) {
        const bool station = Request_.Verb == TCentralVerb::AddStation;
        QString password;
        // The role must exist before SetPassword alters it. A refusal further down, in
        // RegisterStation, undoes both with the transaction.
        if (!Login(group) || !SetPassword(password)) {
            return false;
        }
        if (station && !RegisterStation()) {
            return false;
        }
        const QString prefix = station ? QString() : QStringLiteral("Reader");
        // Prints a [History] section ready for the deployment settings. A station's keys are
        // Database and Password, a reader's ReaderDatabase and ReaderPassword.
        Output_ += QStringLiteral("[History]\n%1Database=%2\n").arg(prefix, LoginDatabase());
        if (!password.isEmpty()) {
            Output_ += QStringLiteral("%1Password=%2\n").arg(prefix, password);
        }
        return true;
    }

    bool RegisterStation() {
        TRows rows;
        // One statement serves a new login and a repeated one. The first identity bound stays:
        // coalesce takes the stored station and falls back to the new one only where none is
        // stored. RETURNING tells which was kept. A repeated login is also enabled again.
        if (!Db_->Run(
                QStringLiteral("INSERT INTO upsoftdog.station (login, station) VALUES ($1,"
                               " nullif($2, '')) ON CONFLICT (login) DO UPDATE SET"
                               " enabled = true, station = coalesce(upsoftdog.station.station,"
                               " excluded.station) RETURNING coalesce(station, '')"),
                {Request_.Name, Key_.Station}, &rows)) {
            return false;
        }
        if (Key_.Station.isEmpty()) {
            return true;
        }
        // The row was bound to another identity before. With A stored and a key of B, the query
        // returned A; refusing here rolls back the login's new password as well.
        if (rows.Value() != Key_.Station) {
            return Refuse(TResult::BadInput,
                          Msg::OtherStation(Request_.Name, rows.Value(), Key_.Station));
        }
        // A key registered before keeps its first row and its first time of registration, so the
        // command can be repeated with the same file.
        return Db_->Run(
            QStringLiteral(
                "INSERT INTO upsoftdog.station_key (fingerprint, station, public_key,"
                " registered) VALUES ($1, $2, $3, to_char(now() AT TIME ZONE 'UTC',"
                " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')) ON CONFLICT (fingerprint) DO NOTHING"),
            {Key_.Fingerprint, Key_.Station, QString::fromLatin1(Key_.Pem)});
    }

    bool ListStations() {
        TRows rows;
        // The loop below reads the columns by position, so a change in their order must be made in
        // both places. The LEFT JOIN keeps stations without an entry, with 0 and an empty time. A
        // login not yet bound has a NULL station, which equals nothing, so its key count is 0.
        if (!Db_->Run(QStringLiteral(
                          "SELECT s.login, coalesce(s.station, ''), s.enabled, coalesce(t.seq, 0),"
                          " coalesce(t.at, ''), (SELECT count(*) FROM upsoftdog.station_key AS k"
                          " WHERE k.station = s.station) FROM upsoftdog.station AS s LEFT JOIN"
                          " upsoftdog.entry_tip AS t ON t.station = s.station ORDER BY s.login"),
                      {}, &rows)) {
            return false;
        }
        if (!Request_.Json) {
            Output_ += Msg::ListHeader + u'\n';
        }
        for (const std::vector<QString>& row : rows.Rows) {
            const bool enabled = row[2] == QLatin1String("t");
            if (Request_.Json) {
                // One compact object to a line, without a header, so the output can be read line
                // by line. Here an empty value stays an empty string; the table prints "-" in its
                // place.
                const QJsonObject object{{QStringLiteral("login"), row[0]},
                                         {QStringLiteral("station"), row[1]},
                                         {QStringLiteral("enabled"), enabled},
                                         {QStringLiteral("last_sequence"), row[3].toLongLong()},
                                         {QStringLiteral("last_entry_at"), row[4]},
                                         {QStringLiteral("keys"), row[5].toInt()}};
                Output_ +=
                    QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
            } else {
                Output_ += QStringList{row[0],
                                       row[1].isEmpty() ? QStringLiteral("-") : row[1],
                                       enabled ? Msg::Enabled : Msg::Disabled,
                                       row[3],
                                       row[4].isEmpty() ? QStringLiteral("-") : row[4],
                                       row[5]}
                               .join(u'\t') +
                           u'\n';
            }
        }
        return true;
    }

    bool RemoveStation() {
        TRows rows;
        // RETURNING shows whether there was such a station. Without a row the command is refused
        // before any role is altered, so a reader's login cannot be disabled this way. NOLOGIN is
        // checked only when a session starts, hence the separate statement that ends the sessions
        // already open.
        if (!Db_->Run(QStringLiteral("UPDATE upsoftdog.station SET enabled = false WHERE login = $1"
                                     " RETURNING login"),
                      {Request_.Name}, &rows)) {
            return false;
        }
        if (rows.Rows.empty()) {
            return Refuse(TResult::BadInput, Msg::NoStation(Request_.Name));
        }
        // Its sessions end with it: a login taken from a station may not go on sending.
        if (!Db_->Run(
                QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(Db_->Identifier(Request_.Name))) ||
            !Db_->Run(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                     " WHERE usename = $1"),
                      {Request_.Name})) {
            return false;
        }
        Output_ += Msg::Removed(Request_.Name) + u'\n';
        return true;
    }

    // Held by reference: the caller's request must outlive this object.
    const TCentralAdminRequest& Request_;
    QString Server_;
    std::unique_ptr<TAdminConnection> Db_;
    // Failed until Refuse sets something more exact, so any SQL error answers Failed without
    // further code.
    TResult Result_ = TResult::Failed;
    TTrustedKey Key_;
    QString Problem_;
    QString Output_;
};

} // namespace

bool IsCentralLoginName(const QString& name) {
    // One letter and up to 62 more characters, each a single byte, make 63: the longest name
    // PostgreSQL keeps in its default build. The pattern alone would let pg_x and the reserved
    // words through, so they are tested separately.
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9_]{0,62}$"));
    // PostgreSQL reserves public and none, and every name that starts with pg_.
    return pattern.match(name).hasMatch() && !name.startsWith(QLatin1String("pg_")) &&
           name != QLatin1String("public") && name != QLatin1String("none") &&
           name != QLatin1String(CentralOwnerRole) && name != QLatin1String(CentralStationRole) &&
           name != QLatin1String(CentralReaderRole);
}

TCentralAdminReport RunCentralAdmin(const TCentralAdminRequest& request) {
    // The run object lives for this one call, and the connection closes with it.
    return TAdminRun(request).Run();
}
