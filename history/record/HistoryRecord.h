// One press as the history keeps it, and the store's interface that front ends see.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// What a record's outcome is before the press has ended, and after its process died with it.
namespace HistoryOutcome {
inline const QString Started = QStringLiteral("started");
inline const QString Interrupted = QStringLiteral("interrupted");
} // namespace HistoryOutcome

// One press: view, upgrade or finishing an upgrade. Never holds an access word, the key or the
// upgrade text: only what the operator saw and what the driver answered.
struct THistoryRecord {
    qint64 Id = 0;     // the row in this store
    QString RecordId;  // a UUID made on the station when first added: the same in every store
    QDateTime Started; // UTC
    QDateTime Ended;   // UTC; invalid while the press runs
    QString Command;   // "view" or "upgrade" (older records: "finish"; see PressCommand)
    QString User;
    QString Host;
    QString Version; // the program's
    QString LockNumber;
    QString Category; // a view's, as shown
    QString Code;     // a view's, as shown
    QString Outcome;  // HistoryOutcome, or the command's outcome ("upgraded", ...)
    int FailedStep = 0;
    int DriverOperation = 0;
    int DriverResult = 0;
    QStringList Lines; // as the press printed them
    // The work order the press was made for (upgrade --orders), and its customer; empty: none.
    QString Order;
    QString Customer;
    // The process that wrote the record: a record still started whose process is gone was cut
    // short. The boot, the PID namespace and the process's start time tell a reused process id
    // (or another namespace's) from its own.
    qint64 Pid = 0;
    QString BootId;
    qint64 ProcessStart = 0;
    qint64 PidNamespace = 0; // 0: not known (a record of an earlier version)
    QDateTime Sent; // UTC, when the central database took it; invalid: not yet (or central)
    // The station's chain: the station's id and the sequence number of the press's last entry
    // (0: a record kept before entries were signed, in the central database only).
    QString Station;
    qint64 Seq = 0;
    // Read, never written: an interrupted press whose lock a later press left upgraded
    // (upgraded, finished or nothing to do).
    bool Resolved = false;
};

// The command a record's press was made with, as every listing shows it: "view" or "upgrade".
// A press of upgrade on a lock upgraded already (finishing its upgrade, or finding nothing to
// do) is an upgrade, its outcome telling what it did; records kept before say "finish" for it,
// and their sealed entries keep that word.
inline QString PressCommand(const THistoryRecord& record) {
    return record.Command == QLatin1String("finish") ? QStringLiteral("upgrade") : record.Command;
}

// Whether record is an upgrade cut short that still waits for the operator to finish it.
inline bool AwaitsFinishing(const THistoryRecord& record) {
    return record.Outcome == HistoryOutcome::Interrupted && !record.Resolved;
}

// Which records a listing gives; an empty or invalid field does not filter.
struct THistoryFilter {
    QString LockNumber;
    QDateTime Since; // started at or after
    QDateTime Until; // started before
    QString Outcome;
    QString Host; // the station; empty: every station
};

// The team's central database as the settings give it, read from them in one place
// (HistoryCentral); its connection string is read with libpq where it connects.
struct THistoryCentral {
    QString Database; // a libpq connection string; empty: no central database
    QString Password; // a secret, handed to the driver alone
    QString SslMode;  // empty: the rule for the host
    // The station's client certificate and its private key (PEM files) for a login by
    // certificate; empty: none, or what the connection string names.
    QString SslCert;
    QString SslKey;
    int ConnectTimeout = 2;
    QString ReaderDatabase; // the reader's login, for listings and checks; empty: none
    QString ReaderPassword; // a secret, handed to the driver alone

    // Whether the settings name a central database at all ([History] Database).
    bool InUse() const { return !Database.isEmpty(); }
    // Whether they name a reader's login of it ([History] ReaderDatabase).
    bool ReaderInUse() const { return !ReaderDatabase.isEmpty(); }
    // The central database as the reader's login reaches it.
    THistoryCentral Reader() const {
        THistoryCentral reader = *this;
        reader.Database = ReaderDatabase;
        reader.Password = ReaderPassword;
        // The station's certificate names the station's login; a reader's own is in its string.
        reader.SslCert.clear();
        reader.SslKey.clear();
        return reader;
    }
};

// How long the server lets one statement on the central database run (its statement_timeout),
// in ms: the connect timeout and ten seconds more.
inline int CentralStatementMs(int connectTimeout) {
    return (connectTimeout + 10) * 1000;
}
// The longest a send to the central database may take whatever the server does (the name looked
// up, the connection, then the statements), in ms: 2 x ConnectTimeout + 11 s. A run waits no
// longer for a send at its end, nor for a listing; a send still running then is left to itself.
inline int CentralSendBoundMs(int connectTimeout) {
    return connectTimeout * 1000 + CentralStatementMs(connectTimeout) + 1000;
}

// The problem of a call on the central database server that outlived its bound of seconds.
QString CentralNoReply(const QString& server, int seconds);

// Why the central database's records cannot be read with the station's settings: they name no
// reader's login.
QString CentralNoReaderProblem();

// Appends line to text, after a line break when text holds something already.
inline void AppendLine(QString& text, const QString& line) {
    text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + line;
}

// What one send to the central database did.
struct THistorySync {
    qint64 Sent = 0;   // records the central database took in this send
    qint64 Unsent = 0; // ended records still waiting on this station
    QString Problem;   // empty when every record went
    // The database takes nothing of this station until its administrator acts (no schema of
    // this program's version, no right to it): told once a run, as unusable settings are.
    bool Unusable = false;
};

// Sends a station's ended records to the central database, oldest first. Made on one thread,
// used on another, and only there: Qt SQL connections belong to the thread that opens them.
class THistorySender {
public:
    virtual ~THistorySender() = default;
    // Sends every ended record not yet sent; bounded by the connect timeout and the statements'.
    virtual THistorySync Send() = 0;
    // Every station's records in the central database that filter lets through, oldest first,
    // through a connection of the sender's own; false with problem.
    virtual bool List(const THistoryFilter& /*filter*/, std::vector<THistoryRecord>& records,
                      QString& problem) {
        records.clear();
        problem.clear();
        return false;
    }
};

struct THistoryEntry;
struct THistoryReconcileRows;

// What a check of chains needs beyond the entries: each station's latest sequence number known
// elsewhere, and the public keys registered for the stations (as `history key` prints them).
struct TChainKnowledge {
    std::vector<std::pair<QString, qint64>> KnownLast; // station, sequence
    std::vector<QByteArray> Keys;
};

// The history file as front ends use it. Made by the history library, loaded on the first
// press; every call answers, none throws.
class THistory {
public:
    virtual ~THistory() = default;
    // Opens the file, creating it (and its folder) when missing, and marks the records of
    // presses whose process is gone as interrupted. False with Problem() when it cannot be
    // written.
    virtual bool Open() = 0;
    // The file.
    virtual QString File() const = 0;
    // Why the last call that failed failed, for the operator.
    virtual QString Problem() const = 0;
    // What the operator must hear about the file beyond a failure (a damaged file moved aside),
    // once; empty when nothing.
    virtual QString TakeNotice() = 0;
    // What the operator must read beside the presses' own lines (the window's memo, standard
    // error): the station's chain found cut or changed at the file's end. Once; empty when none.
    virtual QString TakeChainNotice() { return {}; }
    // Adds record (durably, one commit) for this process, filling its Id and process fields: the
    // start of its press while its outcome is "started", else the whole press.
    virtual bool Add(THistoryRecord& record) = 0;
    // Adds the end of record's press, added before (one commit); nothing is rewritten.
    virtual bool Update(const THistoryRecord& record) = 0;
    // The records filter lets through, oldest first; opens the file first when needed (read
    // only when it cannot be written).
    virtual bool List(const THistoryFilter& filter, std::vector<THistoryRecord>& records) = 0;
    // How many ended records wait to be sent to the central database, and when the oldest of
    // them started; false with Problem() when the file cannot be read.
    virtual bool Unsent(qint64& count, QDateTime& oldest) {
        count = 0;
        oldest = {};
        return true;
    }
    // When the oldest ended record still waiting to be sent started (invalid when none waits),
    // found without counting the backlog: asked after every press.
    virtual bool OldestUnsent(QDateTime& oldest) {
        qint64 count = 0;
        return Unsent(count, oldest);
    }
    // The records of every station in the central database that filter lets through, oldest
    // first; false with Problem() when it cannot be read.
    virtual bool ListCentral(const THistoryFilter&, std::vector<THistoryRecord>& records) {
        records.clear();
        return false;
    }
    // The central database as messages name it (host/dbname, never the password); empty: none.
    virtual QString Server() const { return {}; }
    // Why the settings' central database cannot be used, found without connecting (a string
    // that does not parse, a password in it, too weak a TLS mode); empty when none.
    virtual QString CentralProblem() const { return {}; }
    // Every entry of the file, in the order stored, with what the station knows of its chain
    // (its note of its last entry, its own public key); false with Problem().
    virtual bool Entries(std::vector<THistoryEntry>& /*entries*/, TChainKnowledge& /*known*/) {
        return false;
    }
    // The entries of the stations in the central database (one station when host is given,
    // else all) in the order stored, with the central database's knowledge of each chain (the
    // last entry each station said it sent, the keys registered); false with Problem().
    virtual bool CentralEntries(const QString& /*host*/, std::vector<THistoryEntry>& /*entries*/,
                                TChainKnowledge& /*known*/) {
        return false;
    }
    // What the file holds of the locks listed (upper-case numbers): their presses, the locks
    // upgraded meanwhile that are not listed, and the station's last entry, in one query
    // (THistoryReconcileRows); false with Problem() when it cannot be read.
    virtual bool Reconcile(const QStringList& /*locks*/, THistoryReconcileRows& /*rows*/) {
        return false;
    }
    // The same of the stations in the central database (one station when host is given, else
    // all), through the reader's login; false with Problem().
    virtual bool ReconcileCentral(const QString& /*host*/, const QStringList& /*locks*/,
                                  THistoryReconcileRows& /*rows*/) {
        return false;
    }
    // The station's public key as `history key` prints it (its id, fingerprint and PEM), made
    // when missing; false with Problem(). Never the private key.
    virtual bool KeyText(QByteArray& /*text*/) { return false; }
    // A sender of this file's records for another thread; null without a central database.
    virtual std::unique_ptr<THistorySender> NewSender() { return nullptr; }
};

// The file the history goes to by default: $XDG_STATE_HOME/SecurityLock/history.sqlite, with
// ~/.local/state when the variable is unset or not absolute.
QString DefaultHistoryFile();
