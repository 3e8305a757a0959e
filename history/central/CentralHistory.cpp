// The central history database: the connection string read with libpq, the TLS rule, the
// connection through Qt's PostgreSQL driver, and the records sent into it once each.
#include "CentralHistory.h"

#include "CentralSchema.h"
#include "HostLookup.h"
#include "PressTable.h"
#include "ServerText.h"
#include "SqliteHistory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The central database's messages for the operator, in one place. None holds the connection
// string or the password: only the server as host/dbname, the user and the key to look at.
namespace Msg {
const QString BadString =
    QStringLiteral("部署设置中的 [History] Database 不是有效的 PostgreSQL 连接串");
const QString HasPassword =
    QStringLiteral("部署设置中的 [History] Database 不能含有口令（password）：口令请写在 "
                   "[History] Password，或用 ~/.pgpass、pg_service.conf");
QString Semicolon(const QString& keyword) {
    return QStringLiteral("部署设置中的 [History] Database 的 %1 含有分号，数据库驱动无法使用")
        .arg(keyword);
}
QString SemicolonIn(const char* key) {
    return QStringLiteral("部署设置中的 [History] %1 含有分号，数据库驱动无法使用")
        .arg(QLatin1String(key));
}
QString WeakTls(const QString& server, const QString& mode) {
    return QStringLiteral("历史数据库 %1 不在本机，[History] SslMode 的 %2 不要求 TLS："
                          "请设为 require、verify-ca 或 verify-full")
        .arg(server, mode);
}
QString NoTls(const QString& server) {
    return QStringLiteral("历史数据库 %1 不在本机，但连接没有使用 TLS（见 [History] SslMode）")
        .arg(server);
}
QString TlsFailed(const QString& server, const QString& mode, const QString& why) {
    return WithServerText(
        QStringLiteral("无法用 TLS 连接历史数据库 %1（[History] SslMode 为 %2）").arg(server, mode),
        why);
}
QString CertificateNeedsVerifyFull(const QString& server, const QString& mode) {
    return QStringLiteral("历史数据库 %1 用客户端证书登录（[History] SslCert）时，[History] "
                          "SslMode 须为 verify-full（现为 %2）：向未核对证书的服务器出示证书"
                          "证明不了什么")
        .arg(server, mode);
}
const QString HalfCertificate =
    QStringLiteral("历史数据库的客户端证书与其私钥须一同给出：[History] SslCert 和 SslKey，或 "
                   "[History] Database 中的 sslcert 和 sslkey");
// The file named where it was given: the settings' key, else the connection string's keyword.
QString FileGiven(bool inSettings, const char* key, const char* keyword) {
    return inSettings ? QStringLiteral("[History] %1").arg(QLatin1String(key))
                      : QStringLiteral("[History] Database 的 %1").arg(QLatin1String(keyword));
}
QString CertificateFile(const QString& file, const QString& given, const QString& why) {
    return QStringLiteral("历史数据库的客户端证书文件 %1（%2）%3，没有连接数据库")
        .arg(file, given, why);
}
QString KeyFile(const QString& file, const QString& given, const QString& why) {
    return QStringLiteral("历史数据库的客户端证书私钥文件 %1（%2）%3，没有连接数据库")
        .arg(file, given, why);
}
QString FileUnreadable(const QString& error) {
    return QStringLiteral("无法读取（%1）").arg(error);
}
const QString FileNotRegular = QStringLiteral("不是普通文件");
QString KeyNotOwn(uint owner) {
    return QStringLiteral("不属于运行本程序的用户（属于用户号 %1）：私钥须为本用户所有").arg(owner);
}
QString KeyOthersCanUse(uint mode) {
    return QStringLiteral("的权限是 %1，同组或其他用户也能访问它；请改为 0600（只有属主能读写）")
        .arg(QString::number(mode, 8).rightJustified(4, u'0'));
}
QString CertificateRefused(const QString& server, const QString& user, const QString& certificate,
                           const QString& why) {
    return WithServerText(QStringLiteral("历史数据库 %1 不接受用户 %2 以客户端证书 %3 登录（见 "
                                         "[History] SslCert：证书的 CN 须与登录的用户名相同）")
                              .arg(server, user, certificate),
                          why);
}
QString Password(const QString& server, const QString& user, const QString& why) {
    return WithServerText(QStringLiteral("历史数据库 %1 不接受用户 %2 的口令（见 [History] "
                                         "Password 或 ~/.pgpass）")
                              .arg(server, user),
                          why);
}
QString Unreachable(const QString& server, int seconds, const QString& why) {
    return WithServerText(QStringLiteral("%2 秒内连不上历史数据库 %1（[History] ConnectTimeout）")
                              .arg(server)
                              .arg(seconds),
                          why);
}
const QString NoAnswer = QStringLiteral("查找主机名没有结果");
QString Refused(const QString& server, const QString& user, int seconds, const QString& why) {
    return WithServerText(QStringLiteral("无法连接历史数据库 %1（用户 %2，连接超时 %3 秒）")
                              .arg(server, user)
                              .arg(seconds),
                          why);
}
QString Newer(const QString& server, int version) {
    return QStringLiteral(
               "历史数据库 %1 的中央历史记录结构版本 %2 比本程序的 %3 新，本程序不向它写入，"
               "记录只保存在本机")
        .arg(server)
        .arg(version)
        .arg(CentralSchemaVersion);
}
QString Older(const QString& server, int version) {
    return QStringLiteral(
               "历史数据库 %1 的中央历史记录结构版本 %2 比本程序的 %3 旧，本程序不向它写入，"
               "记录只保存在本机：请管理员运行 upsoftdog central init 升级")
        .arg(server)
        .arg(version)
        .arg(CentralSchemaVersion);
}
QString NotInstalled(const QString& server) {
    return QStringLiteral("历史数据库 %1 中没有管理员安装的中央历史记录结构，记录只保存在本机："
                          "请管理员运行 upsoftdog central init")
        .arg(server);
}
QString NoRight(const QString& server, const QString& user) {
    return QStringLiteral("用户 %2 不是历史数据库 %1 的工作站或读者帐户，记录只保存在本机："
                          "请管理员用 upsoftdog central add-station 添加")
        .arg(server, user);
}
QString Failed(const QString& server, const QString& why) {
    return WithServerText(QStringLiteral("历史数据库 %1 出错").arg(server), why);
}
const QString NoDriver = QStringLiteral("缺少 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）");
const QString DefaultHost = QStringLiteral("本机");
const QString UnknownHost = QStringLiteral("（主机不明）");
} // namespace Msg

std::atomic<int> ConnectionCount{0};

// The one thing a station's login may do.
const QString HandOver =
    QStringLiteral("SELECT upsoftdog.hand_over(CAST(? AS jsonb), CAST(? AS jsonb))");

// The station's key as the hand-over registers it for a station that has none registered.
QByteArray StationKeyJson(const TStationKey& key) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("station"), key.StationId},
                           {QStringLiteral("fingerprint"), key.Fingerprint},
                           {QStringLiteral("public_key"), QString::fromLatin1(key.PublicPem)}})
        .toJson(QJsonDocument::Compact);
}

// The modes in which libpq may connect without TLS.
bool WithoutTls(const QString& mode) {
    return mode == QLatin1String("disable") || mode == QLatin1String("allow") ||
           mode == QLatin1String("prefer");
}

// A value quoted as libpq's connection strings quote (what Qt's driver does for the values it
// is given itself): in single quotes, backslash and quote escaped.
QString Quoted(QString value) {
    value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + value + u'\'';
}

// A connection string as libpq itself applies it, the service file and the environment
// included: what a connection would use, found without one.
struct TResolved {
    bool Known = false; // libpq applied it (a service it cannot find: not)
    QStringList Hosts;
    QStringList Addresses;
    QString User;
    QString SslCert;
    QString SslKey;
};

QStringList Listed(const char* value) {
    return value == nullptr || *value == 0 ? QStringList() : QString::fromUtf8(value).split(u',');
}

TResolved Resolve(const QString& database) {
    // libpq fills a connection's options from the string, the service it names (or PGSERVICE),
    // the environment and its defaults, and only then checks their values: with a last option
    // it refuses, it stops there, before any name is looked up or any socket made.
    const QByteArray string = database.toUtf8();
    const char* const keywords[] = {"dbname", "target_session_attrs", nullptr};
    const char* const values[] = {string.constData(), "not-a-session-kind", nullptr};
    PGconn* probe = PQconnectStartParams(keywords, values, 1);
    TResolved resolved;
    if (probe == nullptr) {
        return resolved;
    }
    PQconninfoOption* options = PQconninfo(probe);
    for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        const QByteArray keyword(option->keyword);
        if (keyword == "host") {
            resolved.Hosts = Listed(option->val);
        } else if (keyword == "hostaddr") {
            resolved.Addresses = Listed(option->val);
        } else if (keyword == "user") {
            resolved.User = QString::fromUtf8(option->val);
        } else if (keyword == "sslcert") {
            resolved.SslCert = QString::fromUtf8(option->val);
        } else if (keyword == "sslkey") {
            resolved.SslKey = QString::fromUtf8(option->val);
        } else if (keyword == "sslmode") {
            // Always set (libpq's default at least) once the options were applied.
            resolved.Known = option->val != nullptr && *option->val != 0;
        }
    }
    PQconninfoFree(options);
    PQfinish(probe);
    return resolved;
}

// Whether every server libpq may connect to is this machine; one not known is not.
bool ServersLocal(const TResolved& resolved) {
    const QStringList& hosts = resolved.Hosts;
    const QStringList& addresses = resolved.Addresses;
    if (!resolved.Known ||
        (!hosts.isEmpty() && !addresses.isEmpty() && hosts.size() != addresses.size())) {
        return false;
    }
    for (qsizetype i = 0; i < std::max(hosts.size(), addresses.size()); ++i) {
        if (!IsLocalDatabaseServer(i < hosts.size() ? hosts[i].trimmed() : QString(),
                                   i < addresses.size() ? addresses[i].trimmed() : QString())) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsLocalDatabaseHost(const QString& host) {
    return host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@') ||
           host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           IsLoopbackAddress(host);
}

bool IsLocalDatabaseServer(const QString& host, const QString& address) {
    return IsLocalDatabaseHost(host) && (address.isEmpty() || IsLoopbackAddress(address));
}

QString CertificateProblem(const TCentralTarget& target) {
    if (target.SslCert.isEmpty()) {
        return {};
    }
    // By their status alone (a FIFO in their place is never opened), the links followed as
    // libpq follows them.
    const auto why = [](const QString& file, bool key) -> QString {
        const QByteArray name = QFile::encodeName(file);
        struct stat st {};
        if (::stat(name.constData(), &st) != 0) {
            return Msg::FileUnreadable(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (!S_ISREG(st.st_mode)) {
            return Msg::FileNotRegular;
        }
        if (key && st.st_uid != ::geteuid()) {
            return Msg::KeyNotOwn(st.st_uid);
        }
        if (key && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            return Msg::KeyOthersCanUse(st.st_mode & 07777U);
        }
        if (::access(name.constData(), R_OK) != 0) {
            return Msg::FileUnreadable(QString::fromLocal8Bit(std::strerror(errno)));
        }
        return {};
    };
    const bool settings = target.CertificateInSettings;
    if (const QString problem = why(target.SslCert, false); !problem.isEmpty()) {
        return Msg::CertificateFile(target.SslCert, Msg::FileGiven(settings, "SslCert", "sslcert"),
                                    problem);
    }
    if (const QString problem = why(target.SslKey, true); !problem.isEmpty()) {
        return Msg::KeyFile(target.SslKey, Msg::FileGiven(settings, "SslKey", "sslkey"), problem);
    }
    return {};
}

namespace {

// The keywords a connection string gives, by name, each value as given.
class TGivenKeywords {
public:
    // Parses database as libpq does; false when it does not parse.
    bool Parse(const QString& database) {
        char* error = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(database.toUtf8().constData(), &error);
        // libpq's own message quotes the string: it is never shown.
        PQfreemem(error);
        if (parsed == nullptr) {
            return false;
        }
        for (const PQconninfoOption* option = parsed; option->keyword != nullptr; ++option) {
            if (option->val != nullptr) {
                Given_[QString::fromUtf8(option->keyword)] = QString::fromUtf8(option->val);
            }
        }
        PQconninfoFree(parsed);
        return true;
    }
    bool Has(const char* keyword) const { return Given_.count(QString::fromLatin1(keyword)) != 0; }
    // The value of keyword, empty when not given; it stays given.
    QString Value(const char* keyword) const {
        const auto found = Given_.find(QString::fromLatin1(keyword));
        return found == Given_.end() ? QString() : found->second;
    }
    // The value of keyword, which the driver is then given in its own way, not as an option.
    QString Take(const char* keyword) {
        QString value = Value(keyword);
        Given_.erase(QString::fromLatin1(keyword));
        return value;
    }
    void Set(const char* keyword, const QString& value) {
        Given_[QString::fromLatin1(keyword)] = value;
    }
    // The keywords left, each quoted for the driver's connect options; false with problem when
    // a value holds what the driver cannot pass on.
    bool Options(QStringList& options, QString& problem) const {
        for (const auto& [keyword, value] : Given_) {
            // Qt's driver turns every semicolon of its options into a blank, quoted or not.
            if (value.contains(u';')) {
                problem = Msg::Semicolon(keyword);
                return false;
            }
            options << keyword + u'=' + Quoted(value);
        }
        return true;
    }

private:
    std::map<QString, QString> Given_;
};

// The one host name libpq would look up itself, else empty: none when it has an address, a
// list, a socket folder or a numeric host.
QString HostToLookUp(const TResolved& resolved, bool hasAddress) {
    if (hasAddress || resolved.Hosts.size() != 1) {
        return {};
    }
    const QString host = resolved.Hosts.first().trimmed();
    const bool named =
        !host.isEmpty() && !host.startsWith(u'/') && !host.startsWith(u'@') && !IsNumericHost(host);
    return named ? host : QString();
}

// The server as messages name it, from what the string, the service or the environment give.
QString ShownServer(const TCentralTarget& target, const TGivenKeywords& given,
                    const TResolved& resolved) {
    const QString address = given.Value("hostaddr");
    const QString service = given.Value("service");
    const QString shownHost = !target.Host.isEmpty()          ? target.Host
                              : !address.isEmpty()            ? address
                              : !service.isEmpty()            ? QStringLiteral("service=") + service
                              : !resolved.Hosts.isEmpty()     ? resolved.Hosts.join(u',')
                              : !resolved.Addresses.isEmpty() ? resolved.Addresses.join(u',')
                              : !qEnvironmentVariableIsEmpty("PGSERVICE")
                                  ? QStringLiteral("service=") + qEnvironmentVariable("PGSERVICE")
                              : target.Local ? Msg::DefaultHost
                                             : Msg::UnknownHost;
    return target.DbName.isEmpty() ? shownHost : shownHost + u'/' + target.DbName;
}

// The TLS mode asked of libpq: the settings', else the string's, else none for a local server
// reached without a client certificate and verify-full for any other.
QString ChosenSslMode(const QString& settingsMode, const QString& stringMode, bool local,
                      bool certificate) {
    return !settingsMode.isEmpty() ? settingsMode
           : !stringMode.isEmpty() ? stringMode
           : local && !certificate ? QString()
                                   : QStringLiteral("verify-full");
}

// The client certificate and its key for libpq: the settings' pair, else the one the string,
// its service or the environment name (libpq would use that one); false with problem when
// only one of the two is named.
bool ChooseCertificate(const THistoryCentral& central, const TResolved& resolved,
                       TCentralTarget& target, QString& problem) {
    target.CertificateInSettings = !central.SslCert.isEmpty() || !central.SslKey.isEmpty();
    target.SslCert = target.CertificateInSettings ? central.SslCert : resolved.SslCert;
    target.SslKey = target.CertificateInSettings ? central.SslKey : resolved.SslKey;
    if (target.SslCert.isEmpty() != target.SslKey.isEmpty()) {
        problem = Msg::HalfCertificate;
        return false;
    }
    return true;
}

// The driver's connect options: the keywords left, the statements' bound among the server's
// options, the TLS mode and the timeouts; false with problem.
bool DriverOptions(TGivenKeywords& given, const THistoryCentral& central, TCentralTarget& target,
                   QString& problem) {
    // The server bounds every statement from the start, the driver's own first queries too.
    const QString limit =
        QStringLiteral("-c statement_timeout=%1").arg(CentralStatementMs(central.ConnectTimeout));
    given.Set("options", given.Has("options") ? given.Value("options") + u' ' + limit : limit);
    if (!given.Options(target.Options, problem)) {
        return false;
    }
    if (!target.SslMode.isEmpty()) {
        target.Options << QStringLiteral("sslmode=") + Quoted(target.SslMode);
    }
    if (!target.SslCert.isEmpty()) {
        for (const QString& file : {target.SslCert, target.SslKey}) {
            if (file.contains(u';')) {
                problem = target.CertificateInSettings
                              ? Msg::SemicolonIn(file == target.SslCert ? "SslCert" : "SslKey")
                              : Msg::Semicolon(file == target.SslCert ? QStringLiteral("sslcert")
                                                                      : QStringLiteral("sslkey"));
                return false;
            }
        }
        target.Options << QStringLiteral("sslcert=") + Quoted(target.SslCert)
                       << QStringLiteral("sslkey=") + Quoted(target.SslKey);
    }
    target.Options << QStringLiteral("connect_timeout=%1").arg(central.ConnectTimeout);
    // A server that stops answering mid-send gives up the connection within the same bound.
    if (!given.Has("tcp_user_timeout")) {
        target.Options << QStringLiteral("tcp_user_timeout=%1").arg(central.ConnectTimeout * 1000);
    }
    return true;
}

} // namespace

bool ReadCentralTarget(const THistoryCentral& central, TCentralTarget& target, QString& problem) {
    target = TCentralTarget();
    TGivenKeywords given;
    if (!given.Parse(central.Database)) {
        problem = Msg::BadString;
        return false;
    }
    if (given.Has("password")) {
        problem = Msg::HasPassword;
        return false;
    }
    target.Host = given.Take("host");
    target.DbName = given.Take("dbname");
    target.User = given.Take("user");
    const QString port = given.Take("port");
    const QString stringMode = given.Take("sslmode");
    given.Take("connect_timeout"); // the settings' timeout bounds every send
    // Handed on as the certificate chosen below, whichever gives it.
    given.Take("sslcert");
    given.Take("sslkey");
    bool number = false;
    if (port.toInt(&number) > 0 && number) {
        target.Port = port;
    } else if (!port.isEmpty()) {
        given.Set("port", port);
    }
    // What libpq will use decides, whichever of the string, the service or the environment
    // gives it.
    const TResolved resolved = Resolve(central.Database);
    target.Local = ServersLocal(resolved);
    target.HasAddress = !given.Value("hostaddr").isEmpty() || !resolved.Addresses.isEmpty();
    target.LookUp = HostToLookUp(resolved, target.HasAddress);
    target.LoginUser = resolved.User;
    target.Server = ShownServer(target, given, resolved);
    if (!ChooseCertificate(central, resolved, target, problem)) {
        return false;
    }
    target.SslMode =
        ChosenSslMode(central.SslMode, stringMode, target.Local, !target.SslCert.isEmpty());
    if (!target.Local && WithoutTls(target.SslMode)) {
        problem = Msg::WeakTls(target.Server, target.SslMode);
        return false;
    }
    if (!target.SslCert.isEmpty() && target.SslMode != QLatin1String("verify-full")) {
        problem = Msg::CertificateNeedsVerifyFull(target.Server, target.SslMode);
        return false;
    }
    return DriverOptions(given, central, target, problem);
}

// Shuts a connection's socket when a call on it outlives its bound: libpq then fails at once,
// where it would wait for ever on a server that takes the statement and says nothing. One
// thread, asleep unless a call is armed.
class TCentralHistory::TWatch {
public:
    TWatch() : Thread_([this] { Run(); }) {}
    ~TWatch() {
        {
            const std::lock_guard lock(Mutex_);
            Stop_ = true;
        }
        Wake_.notify_all();
        Thread_.join();
    }
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;

    // Watches socket until Disarm, for bound.
    void Arm(int socket, std::chrono::milliseconds bound) {
        {
            const std::lock_guard lock(Mutex_);
            Socket_ = socket;
            Deadline_ = std::chrono::steady_clock::now() + bound;
            Fired_ = false;
        }
        Wake_.notify_all();
    }
    // Ends the watch, before the socket may be closed; whether the bound was reached.
    bool Disarm() {
        const std::lock_guard lock(Mutex_);
        Socket_ = -1;
        return Fired_;
    }

private:
    void Run() {
        std::unique_lock lock(Mutex_);
        while (!Stop_) {
            if (Socket_ < 0) {
                Wake_.wait(lock);
            } else if (std::chrono::steady_clock::now() >= Deadline_) {
                // Under the lock: the socket is still libpq's, armed until the call returned.
                ::shutdown(Socket_, SHUT_RDWR);
                Socket_ = -1;
                Fired_ = true;
            } else {
                Wake_.wait_until(lock, Deadline_);
            }
        }
    }

    std::mutex Mutex_;
    std::condition_variable Wake_;
    int Socket_ = -1;
    std::chrono::steady_clock::time_point Deadline_;
    bool Fired_ = false;
    bool Stop_ = false;
    std::thread Thread_; // last: it starts with the rest in place
};

TCentralHistory::TCentralHistory(THistoryCentral central)
    : Central_(std::move(central)),
      Connection_(QStringLiteral("history-central-%1").arg(ConnectionCount.fetch_add(1))) {
    // Read once: the connection, its messages and the station's word on the settings use it.
    ReadCentralTarget(Central_, Target_, TargetProblem_);
}

TCentralHistory::~TCentralHistory() {
    Close();
}

int TCentralHistory::WatchBoundMs() const {
    // The server's own bound on each statement, and the connect timeout for its word to come.
    return CentralStatementMs(Central_.ConnectTimeout) + Central_.ConnectTimeout * 1000;
}

QString TCentralHistory::NoReply() const {
    return CentralNoReply(Server(), WatchBoundMs() / 1000);
}

bool TCentralHistory::Bounded(const std::function<bool()>& call) {
    TimedOut_ = false;
    if (Socket_ < 0) {
        return call();
    }
    if (!Watch_) {
        Watch_ = std::make_unique<TWatch>();
    }
    Watch_->Arm(Socket_, std::chrono::milliseconds(WatchBoundMs()));
    const bool done = call();
    TimedOut_ = Watch_->Disarm();
    return done && !TimedOut_;
}

void TCentralHistory::Close() {
    DropConnection(Db_, Connection_);
    // After the connection and its driver: Qt's driver would free each statement on a server
    // that may have dropped the connection, and warn on the operator's terminal.
    Statements_.clear();
    Ready_ = false;
    Socket_ = -1;
}

bool TCentralHistory::Fail(const QString& problem) {
    Problem_ = problem;
    return false;
}

QString TCentralHistory::Server() const {
    return Target_.Server;
}

QString TCentralHistory::TargetProblem() const {
    // The files are looked at each time: a key made private since is no longer a problem.
    return !TargetProblem_.isEmpty() ? TargetProblem_ : CertificateProblem(Target_);
}

bool TCentralHistory::AddConnection() {
    Db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Connection_);
    if (!Db_.isValid()) {
        return Fail(Msg::NoDriver);
    }
    Db_.setHostName(Target_.Host);
    Db_.setDatabaseName(Target_.DbName);
    Db_.setUserName(Target_.User);
    Db_.setPassword(Central_.Password);
    if (!Target_.Port.isEmpty()) {
        Db_.setPort(Target_.Port.toInt());
    }
    return true;
}

bool TCentralHistory::LookUp(QStringList& options) {
    // The name looked up here, within the timeout: libpq's own lookup has no end of its own.
    // libpq then connects to the address, and still checks the certificate against the name.
    if (Target_.LookUp.isEmpty()) {
        return true;
    }
    QString address;
    switch (LookUpHost(Target_.LookUp, Central_.ConnectTimeout * 1000, address)) {
    case THostLookup::Found:
        options << QStringLiteral("hostaddr=") + Quoted(address);
        break;
    case THostLookup::TimedOut:
        return Fail(Msg::Unreachable(Target_.Server, Central_.ConnectTimeout, Msg::NoAnswer));
    case THostLookup::NotFound:
        break; // libpq says why
    }
    return true;
}

QString TCentralHistory::LoginUser() const {
    QString user = !Target_.LoginUser.isEmpty() ? Target_.LoginUser
                   : !Target_.User.isEmpty()    ? Target_.User
                                                : qEnvironmentVariable("PGUSER");
    if (user.isEmpty()) {
        // libpq's default: the account the program runs as.
        const passwd* account = ::getpwuid(::geteuid());
        user = account != nullptr ? QString::fromLocal8Bit(account->pw_name) : QString();
    }
    return user;
}

QString TCentralHistory::Refusal(const QString& why, bool timedOut) const {
    // Named by what the server or libpq says; anything else is a server out of reach.
    if (timedOut) {
        return Msg::Unreachable(Target_.Server, Central_.ConnectTimeout, why);
    }
    if (why.contains(QLatin1String("password"), Qt::CaseInsensitive)) {
        return Msg::Password(Target_.Server, LoginUser(), why);
    }
    // The server's word when it takes the TLS connection and refuses the login its certificate
    // (or the lack of one) gives.
    if (!Target_.SslCert.isEmpty() &&
        (why.contains(QLatin1String("certificate authentication failed")) ||
         why.contains(QLatin1String("requires a valid client certificate")))) {
        return Msg::CertificateRefused(Target_.Server, LoginUser(), Target_.SslCert, why);
    }
    if (!Target_.SslMode.isEmpty() && !WithoutTls(Target_.SslMode) &&
        (why.contains(QLatin1String("SSL")) || why.contains(QLatin1String("TLS")) ||
         why.contains(QLatin1String("certificate"), Qt::CaseInsensitive))) {
        return Msg::TlsFailed(Target_.Server, Target_.SslMode, why);
    }
    return Msg::Refused(Target_.Server, LoginUser(), Central_.ConnectTimeout, why);
}

PGconn* TCentralHistory::Handle() const {
    const QVariant handle = Db_.driver()->handle();
    // Qt names the type by the structure's tag or by libpq's typedef, depending on its version.
    if (handle.isValid() && (qstrcmp(handle.typeName(), "PGconn*") == 0 ||
                             qstrcmp(handle.typeName(), "pg_conn*") == 0)) {
        return *static_cast<PGconn* const*>(handle.constData());
    }
    return nullptr;
}

bool TCentralHistory::BoundSession() {
    // Statements are bounded too, and the server's notices stay off the operator's terminal.
    QSqlQuery q(Db_);
    QSqlError error;
    if (Bounded([&] {
            return RunStatement(q, error,
                                QStringLiteral("SET statement_timeout = %1")
                                    .arg(CentralStatementMs(Central_.ConnectTimeout))) &&
                   RunStatement(q, error, QStringLiteral("SET client_min_messages = warning")) &&
                   // The listings are short reads: compiling them (a second of a large table's
                   // planned cost) would take longer than running them.
                   RunStatement(q, error, QStringLiteral("SET jit = off"));
        })) {
        return true;
    }
    const QString why = TimedOut_ ? QString() : HistoryErrorText(error);
    q = QSqlQuery();
    Close();
    return Fail(TimedOut_ ? NoReply() : Msg::Failed(Target_.Server, why));
}

bool TCentralHistory::Connect() {
    // Before anything goes out, the host name's lookup included.
    if (const QString problem = TargetProblem(); !problem.isEmpty()) {
        return Fail(problem);
    }
    if (!AddConnection()) {
        return false;
    }
    QStringList options = Target_.Options;
    QElapsedTimer clock;
    clock.start();
    if (!LookUp(options)) {
        return false;
    }
    Db_.setConnectOptions(options.join(u' '));
    if (!Db_.open()) {
        const QString why = HistoryErrorText(Db_.lastError());
        const bool timedOut = clock.elapsed() >= Central_.ConnectTimeout * 1000 - 100 ||
                              why.contains(QLatin1String("timeout"), Qt::CaseInsensitive);
        Close();
        return Fail(Refusal(why, timedOut));
    }
    PGconn* connection = Handle();
    if (connection == nullptr) {
        Close();
        return Fail(Msg::NoDriver);
    }
    // The host connected to decides when a service named it: one not local speaks TLS. The
    // same rule as before connecting, on the server connected to.
    if (!IsLocalDatabaseServer(QString::fromUtf8(PQhost(connection)),
                               QString::fromUtf8(PQhostaddr(connection))) &&
        PQsslInUse(connection) == 0) {
        Close();
        return Fail(Msg::NoTls(Target_.Server));
    }
    Socket_ = PQsocket(connection);
    return BoundSession();
}

QString TCentralHistory::SchemaProblem() {
    // The schema is the administrator's: a station only asks which it is, and speaks to none
    // but its own version.
    QSqlQuery q(Db_);
    QSqlError error;
    int version = 0;
    const bool read = Bounded([&] {
        if (!RunStatement(q, error,
                          QStringLiteral("SELECT max(version) FROM upsoftdog.schema_version")) ||
            !q.next()) {
            return false;
        }
        version = q.value(0).toInt();
        // The listings name the tables as the schema does, unqualified.
        return RunStatement(q, error, QStringLiteral("SET search_path = upsoftdog"));
    });
    if (!read) {
        const QString code = error.nativeErrorCode();
        Unusable_ =
            !TimedOut_ && (code == QLatin1String("42P01") || code == QLatin1String("3F000") ||
                           code == QLatin1String("42501"));
        return TimedOut_                        ? NoReply()
               : code == QLatin1String("42P01") ? Msg::NotInstalled(Server())
               : code == QLatin1String("3F000") ? Msg::NotInstalled(Server())
               : code == QLatin1String("42501") ? Msg::NoRight(Server(), LoginUser())
                                                : Msg::Failed(Server(), HistoryErrorText(error));
    }
    Unusable_ = version != CentralSchemaVersion;
    return version > CentralSchemaVersion   ? Msg::Newer(Server(), version)
           : version < CentralSchemaVersion ? Msg::Older(Server(), version)
                                            : QString();
}

bool TCentralHistory::Open() {
    if (Ready_ && Db_.isOpen()) {
        return true;
    }
    Close();
    Unusable_ = false;
    if (!Connect()) {
        return false;
    }
    if (const QString problem = SchemaProblem(); !problem.isEmpty()) {
        Close();
        return Fail(problem);
    }
    Ready_ = true;
    return true;
}

bool TCentralHistory::Send(const std::vector<THistoryEntry>& entries, const TStationKey& key) {
    if (entries.empty()) {
        return true;
    }
    // A connection kept from an earlier send may have been lost (the server restarted): one
    // more try on a new one.
    const bool kept = Ready_;
    for (int attempt = 0; attempt < (kept ? 2 : 1); ++attempt) {
        if (!Open()) {
            return false;
        }
        {
            // One call hands the whole batch over, in the database's one transaction.
            THistoryStatement& statement = Statements_[HandOver];
            QSqlError error;
            const auto hand = [&] {
                if (!statement.Prepared) {
                    statement.Query = QSqlQuery(Db_);
                    if (!PrepareStatement(statement.Query, HandOver, error)) {
                        return false;
                    }
                    statement.Prepared = true;
                }
                statement.Query.addBindValue(QString::fromUtf8(EntriesJson(entries)));
                statement.Query.addBindValue(QString::fromUtf8(StationKeyJson(key)));
                const bool done = RunStatement(statement.Query, error);
                statement.Query.finish();
                return done;
            };
            if (Bounded(hand)) {
                return true;
            }
            Fail(TimedOut_ ? NoReply() : Msg::Failed(Server(), HistoryErrorText(error)));
        }
        Close();
    }
    return false;
}

bool TCentralHistory::List(const THistoryFilter& filter, std::vector<THistoryRecord>& records) {
    records.clear();
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, PostgresEngine, &Statements_);
    if (!Bounded([&] { return table.List(filter, true, true, records); })) {
        return Fail(TimedOut_ ? NoReply() : Msg::Failed(Server(), table.Problem()));
    }
    return true;
}

bool TCentralHistory::Entries(const QString& host, std::vector<THistoryEntry>& entries,
                              TChainKnowledge& known) {
    entries.clear();
    known = TChainKnowledge();
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, PostgresEngine, &Statements_);
    const auto read = [&] {
        return (host.isEmpty()
                    ? table.Entries(QString(), {}, entries)
                    : table.Entries(QStringLiteral("WHERE station IN (SELECT station FROM entry"
                                                   " WHERE host = ?) ORDER BY id"),
                                    {host}, entries)) &&
               table.Knowledge(known.KnownLast, known.Keys);
    };
    if (!Bounded(read)) {
        return Fail(TimedOut_ ? NoReply() : Msg::Failed(Server(), table.Problem()));
    }
    return true;
}

bool TCentralHistory::Reconcile(const QString& host, const QStringList& locks,
                                THistoryReconcileRows& rows) {
    rows = THistoryReconcileRows();
    if (!Open()) {
        return false;
    }
    TEntryTable table(Db_, PostgresEngine, &Statements_);
    if (!Bounded([&] { return table.Reconcile(locks, host, rows); })) {
        return Fail(TimedOut_ ? NoReply() : Msg::Failed(Server(), table.Problem()));
    }
    return true;
}

TCentralSender::TCentralSender(QString file, THistoryCentral central, QString keyFile)
    : File_(std::move(file)), Settings_(std::move(central)), KeyFile_(std::move(keyFile)) {}

TCentralSender::~TCentralSender() = default;

bool TCentralSender::List(const THistoryFilter& filter, std::vector<THistoryRecord>& records,
                          QString& problem) {
    // Made here, on the thread that lists, which alone uses its connection: the reader's login.
    records.clear();
    if (!Settings_.ReaderInUse()) {
        problem = CentralNoReaderProblem();
        return false;
    }
    if (!Reader_) {
        Reader_ = std::make_unique<TCentralHistory>(Settings_.Reader());
    }
    if (!Reader_->List(filter, records)) {
        problem = Reader_->Problem();
        return false;
    }
    return true;
}

namespace {

// How many of entries end a press: the records they bring.
qint64 EndedRecords(const std::vector<THistoryEntry>& entries) {
    return std::count_if(entries.begin(), entries.end(), [](const THistoryEntry& entry) {
        return IsPressEntry(entry.Kind) && entry.Kind != HistoryEntryKind::Start;
    });
}

} // namespace

THistorySync TCentralSender::Send() {
    // Made here, on the sending thread, which alone uses their connections.
    if (!Local_) {
        Local_ = std::make_unique<TSqliteHistory>(File_, KeyFile_);
    }
    if (!Central_) {
        Central_ = std::make_unique<TCentralHistory>(Settings_);
    }
    THistorySync sync;
    // Connected first, entries or not: a send says whether the database can take them.
    if (!Central_->Open()) {
        sync.Problem = Central_->Problem();
        sync.Unusable = Central_->Unusable();
    }
    while (sync.Problem.isEmpty()) {
        std::vector<THistoryEntry> batch;
        if (!Local_->UnsentEntries(CentralSendBatch, batch)) {
            sync.Problem = QStringLiteral("%1：%2").arg(File_, Local_->Problem());
            break;
        }
        if (batch.empty()) {
            break;
        }
        // Sent, then marked: a station stopped between the two sends the entries again, and
        // the central database keeps each once.
        if (!Central_->Send(batch, Local_->StationKey())) {
            sync.Problem = Central_->Problem();
            break;
        }
        if (!Local_->MarkEntriesSent(batch)) {
            sync.Problem = QStringLiteral("%1：%2").arg(File_, Local_->Problem());
            break;
        }
        sync.Sent += EndedRecords(batch);
    }
    QDateTime oldest;
    Local_->Unsent(sync.Unsent, oldest);
    return sync;
}
