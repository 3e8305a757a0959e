// The team's central history database (PostgreSQL through Qt SQL): its connection made from the
// settings, the stations' records sent into it once each, and its listing.
#pragma once

#include "EntryTable.h"
#include "HistoryRecord.h"
#include "StationKey.h"

#include <QSqlDatabase>

#include <functional>
#include <memory>

class TSqliteHistory;
struct pg_conn;

// How many entries a station hands over in one call (one round trip, one transaction): a
// backlog goes in batches of this many, on the sender's one connection.
inline constexpr int CentralSendBatch = 100;

// Where the settings point the central database, checked before anything connects.
struct TCentralTarget {
    QString Host; // as the connection string gives it (a list, a socket folder), or empty
    QString Port; // one number for the driver's port, else empty (a list goes as an option)
    QString DbName;
    QString User;
    QString SslMode; // the mode asked of libpq; empty: libpq's own
    // The client certificate and its private key libpq is handed (the settings', else those the
    // string, its service or the environment name), or empty; CertificateInSettings: the
    // settings'.
    QString SslCert;
    QString SslKey;
    bool CertificateInSettings = false;
    bool Local = true;       // every server libpq would use is this machine (a socket, loopback)
    bool HasAddress = false; // libpq has a hostaddr (the string, a service, PGHOSTADDR)
    QString LookUp;          // the one host name libpq would look up itself, else empty
    QString LoginUser;       // the user libpq logs in as (the string, a service, PGUSER, account)
    QStringList Options;     // the other keywords, quoted for the driver's connect options
    QString Server;          // host/dbname, as messages name it
};

// Parses central's connection string with libpq, with the service file and the environment
// applied as libpq applies them when it connects, and applies the TLS rule: false with problem
// (naming the key, never the value) when the string does not parse, holds a password, asks a
// server that is not local (or not known to be) for less than TLS, or asks for less than
// verify-full with a client certificate (a certificate shown to a server not checked proves
// nothing), or names a certificate without its key.
bool ReadCentralTarget(const THistoryCentral& central, TCentralTarget& target, QString& problem);

// Why the target's client certificate or its private key cannot be handed to libpq, found
// without opening either: empty when both can (or there is none). The certificate must be a
// regular file this user can read; the key a regular file of this user's that no one else may
// read or write. Names the file and the reason, never what it holds.
QString CertificateProblem(const TCentralTarget& target);

// Whether host (a name, an address or a socket folder) is this machine.
bool IsLocalDatabaseHost(const QString& host);

// Whether a server libpq connects to by host (a name, an address, a socket folder or empty) and
// address (hostaddr, or empty) is this machine: both must be, since the name is what a
// certificate is checked against and the address is where the password goes.
bool IsLocalDatabaseServer(const QString& host, const QString& address);

// One connection to the central database, made on the thread that uses it.
class TCentralHistory {
public:
    explicit TCentralHistory(THistoryCentral central);
    ~TCentralHistory();
    TCentralHistory(const TCentralHistory&) = delete;
    TCentralHistory& operator=(const TCentralHistory&) = delete;

    // Connects (bounded by the connect timeout) and checks that the administrator's schema is
    // the one this program speaks; false with Problem() when the server cannot be reached,
    // refuses, or keeps no schema, an older or a newer one (nothing is then sent).
    bool Open();
    // Hands a station's entries over in one call and one transaction, each once (an entry the
    // database has already is left as it is); the database raises the station's last entry sent
    // and registers the station's key when it has none registered. The station is the login.
    bool Send(const std::vector<THistoryEntry>& entries, const TStationKey& key);
    // Every station's records that filter lets through, by start time: each press's latest
    // entry, and the rows kept from before entries (Seq 0).
    bool List(const THistoryFilter& filter, std::vector<THistoryRecord>& records);
    // The entries of the stations that have entries of host (empty: every station), in the
    // order stored, with each station's last entry sent and the keys registered.
    bool Entries(const QString& host, std::vector<THistoryEntry>& entries, TChainKnowledge& known);
    // What the stations of host (empty: every station) hold of the locks listed, in one
    // statement (TEntryTable::Reconcile), bounded as a listing is.
    bool Reconcile(const QString& host, const QStringList& locks, THistoryReconcileRows& rows);
    // The server as messages name it: host/dbname.
    QString Server() const;
    // Why the settings' target cannot be used, found without connecting (the client
    // certificate's files looked at again each time); empty when none.
    QString TargetProblem() const;
    // Why the last call failed, for the operator.
    QString Problem() const { return Problem_; }
    // Whether the last Open failed on the schema (none, another version, no right to it).
    bool Unusable() const { return Unusable_; }

private:
    class TWatch;
    bool Connect();
    // The driver's connection for the target; false with Problem() without the driver.
    bool AddConnection();
    // Adds the address of the target's one host name to options, looked up within the connect
    // timeout; false with Problem() when the lookup got no answer in time.
    bool LookUp(QStringList& options);
    // The user libpq logs in as, for messages.
    QString LoginUser() const;
    // The problem of a connection the server or libpq refused with why.
    QString Refusal(const QString& why, bool timedOut) const;
    // libpq's connection under the driver's; null when the driver does not give it.
    pg_conn* Handle() const;
    // Bounds the session's statements; false with Problem(), the connection closed.
    bool BoundSession();
    // Why the schema cannot be spoken to (none, older, newer, no right to it), Unusable_ set;
    // empty when it can.
    QString SchemaProblem();
    void Close();
    bool Fail(const QString& problem);
    // Runs a call that talks to the server within the statements' bound: past it, the socket
    // is shut, libpq fails at once and TimedOut_ says so.
    bool Bounded(const std::function<bool()>& call);
    // How long one bounded call may take, in ms.
    int WatchBoundMs() const;
    // The problem of a call that outlived its bound.
    QString NoReply() const;

    THistoryCentral Central_;
    TCentralTarget Target_;
    QString TargetProblem_; // empty: the target was read
    std::unique_ptr<TWatch> Watch_;
    int Socket_ = -1;       // the open connection's, for the watch
    bool TimedOut_ = false; // the last bounded call outlived its bound
    QString Connection_;
    QSqlDatabase Db_;
    // The connection's prepared statements, let go only once the connection has gone (Close).
    THistoryStatements Statements_;
    bool Ready_ = false;
    bool Unusable_ = false;
    QString Problem_;
};

// The sender of one station's file, or a reader of the central database: its connections are
// made on the thread that uses it.
class TCentralSender : public THistorySender {
public:
    // keyFile: the private key the settings name, as the station's history has it.
    TCentralSender(QString file, THistoryCentral central, QString keyFile = QString());
    ~TCentralSender() override;
    THistorySync Send() override;
    bool List(const THistoryFilter& filter, std::vector<THistoryRecord>& records,
              QString& problem) override;

private:
    QString File_;
    THistoryCentral Settings_;
    QString KeyFile_;
    std::unique_ptr<TSqliteHistory> Local_;
    std::unique_ptr<TCentralHistory> Central_;
    std::unique_ptr<TCentralHistory> Reader_;
};
