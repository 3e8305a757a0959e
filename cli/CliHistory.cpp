// upsoftdog history: reads the history through its library (the station's file or the central
// database) and prints it with its seals, sends the records not yet sent, prints the station's
// public key, and checks the stations' chains.
#include "CliHistory.h"

#include "ChainCheck.h"
#include "CliOutput.h"
#include "ExitCodes.h"
#include "HistoryExport.h"
#include "HistoryRecorder.h"
#include "SettingsError.h"
#include "Station.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The command line's history messages, in one place.
namespace Msg {
QString CannotRead(const QString& what, const QString& problem) {
    return QStringLiteral("无法读取历史记录 %1：%2").arg(what, problem);
}
QString NoKey(const QString& problem) {
    return QStringLiteral("无法读取本工作站的公钥：%1").arg(problem);
}
const QString NoCentral = QStringLiteral(
    "设置中没有历史数据库的读者帐户（[History] ReaderDatabase），--host 和 --all 无从检查。");
const QString NoReader = QStringLiteral(
    "设置中没有历史数据库的读者帐户（[History] ReaderDatabase）：列出其他工作站的记录需要读者帐户，"
    "工作站自己的帐户只能送出条目。");
const QString LocalOnly = QStringLiteral(
    "列出的是本机的历史记录：设置中只有本工作站的帐户，列出历史数据库的记录需要读者帐户"
    "（[History] ReaderDatabase）。");
QString NoEntries(const QString& what) {
    return QStringLiteral("%1 中没有历史记录条目。").arg(what);
}
// A station's line: its entries, the last sequence number that held, and 完好 or its break.
QString Station(const QString& station, qint64 entries, qint64 last) {
    return QStringLiteral("工作站 %1：%2 条条目，到序号 %3 ").arg(station).arg(entries).arg(last);
}
const QString Holds = QStringLiteral("完好");
QString Breaks(const TChainFinding& found) {
    return QStringLiteral("完好；序号 %1 断裂（%2）：%3")
        .arg(found.Seq)
        .arg(found.Kind, found.Detail);
}
QString Unsent(qint64 count) {
    return QStringLiteral("本机有 %1 条历史记录尚未送到历史数据库。").arg(count);
}
QString Synced(qint64 sent, qint64 unsent) {
    return QStringLiteral("已送出 %1 条历史记录，本机仍有 %2 条未送出。").arg(sent).arg(unsent);
}
const QString Central = QStringLiteral("历史数据库");
} // namespace Msg

} // namespace

int SyncHistory(const THistorySettings& settings, bool json) {
    THistoryRecorder recorder(settings, QString(), HistoryLibraryFactory(settings));
    const THistorySync sync = recorder.Sync();
    const int exit =
        sync.Problem.isEmpty() && sync.Unsent == 0 ? ExitCode::Done : ExitCode::StartupError;
    if (json) {
        QJsonObject object = sync.Problem.isEmpty()
                                 ? QJsonObject{{QStringLiteral("exit"), exit}}
                                 : ErrorObject(TJsonError::History, sync.Problem, exit);
        object.insert(QStringLiteral("sent"), sync.Sent);
        object.insert(QStringLiteral("unsent"), sync.Unsent);
        PrintJson(object);
        return exit;
    }
    PrintOut(Msg::Synced(sync.Sent, sync.Unsent));
    if (!sync.Problem.isEmpty()) {
        PrintError(sync.Problem);
    }
    return exit;
}

namespace {

using TFormat = THistoryListing::TFormat;

// Tells that what the command reads cannot be read (on standard error, or as the JSON error
// object); answers the exit code.
int Unreadable(const QString& message, bool json) {
    json ? PrintJson(ErrorObject(TJsonError::History, message, ExitCode::StartupError))
         : PrintError(message);
    return ExitCode::StartupError;
}

// The history of the settings, made through the history library; null with problem.
std::unique_ptr<THistory> MakeHistory(const THistorySettings& settings, QString& problem) {
    return HistoryLibraryFactory(settings)(HistoryFile(settings), problem);
}

// No file yet: nothing was recorded, which is no error (and makes no file).
int ListNoFile(const QString& file, TFormat format) {
    if (format == TFormat::Csv) {
        PrintBytes(HistoryCsv({}));
    } else if (format == TFormat::Table) {
        PrintError(QStringLiteral("还没有历史记录（%1）。").arg(file));
    }
    return ExitCode::Done;
}

// What the recorder has to say beside the listing, and what the central database cannot show
// yet: this station's records still waiting.
void PrintNotices(THistoryRecorder& recorder, bool central, const QString& file) {
    if (const QString notice = recorder.TakeMemoNotice(); !notice.isEmpty()) {
        PrintError(notice);
    }
    if (const QString notice = recorder.TakeMessage(); !notice.isEmpty()) {
        PrintError(notice);
    }
    if (central) {
        const qint64 unsent = QFileInfo::exists(file) ? recorder.UnsentCount() : 0;
        if (unsent >= 0) {
            PrintError(Msg::Unsent(unsent));
        }
    }
}

// The keys the history itself trusts: the station's own for its file, those registered for the
// stations in the central database. One that cannot be read is left out (and trusts nothing).
std::vector<TTrustedKey> KnownKeys(const TChainKnowledge& known) {
    std::vector<TTrustedKey> keys;
    for (const QByteArray& text : known.Keys) {
        QString ignored;
        if (std::optional<TTrustedKey> key = ParseKeyText(text, ignored)) {
            keys.push_back(std::move(*key));
        }
    }
    return keys;
}

// What an export carries beside the records: the entries of its source, and its stations' keys.
struct TSeals {
    std::vector<THistoryEntry> Entries;
    std::vector<TTrustedKey> Keys;
};

// The seals of the listing's source (the station's file, or the central database's stations
// of host); false with problem.
bool ReadSeals(const THistorySettings& settings, bool central, const QString& host, TSeals& seals,
               QString& problem) {
    const std::unique_ptr<THistory> history = MakeHistory(settings, problem);
    if (!history) {
        return false;
    }
    TChainKnowledge known;
    if (!(central ? history->CentralEntries(host, seals.Entries, known)
                  : history->Entries(seals.Entries, known))) {
        problem = history->Problem();
        return false;
    }
    seals.Keys = KnownKeys(known);
    return true;
}

// Whether the listing gives every record (no filter but the station): the chain's own entries
// go with it then.
bool Unfiltered(const THistoryFilter& filter) {
    return filter.LockNumber.isEmpty() && !filter.Since.isValid() && !filter.Until.isValid() &&
           filter.Outcome.isEmpty();
}

// JSON Lines: the stations' keys (the station's own for its file), each record with its entries,
// then the chain's own entries.
void PrintJsonLines(const std::vector<THistoryRecord>& records, const TSeals& seals,
                    bool unfiltered) {
    const THistoryEntryIndex index(seals.Entries);
    for (const TTrustedKey& key : seals.Keys) {
        PrintBytes(HistoryKeyLine(key) + '\n');
    }
    for (const THistoryRecord& record : records) {
        PrintBytes(HistoryJsonLine(record, index.Of(record)) + '\n');
    }
    if (!unfiltered) {
        return;
    }
    for (const THistoryEntry* entry : index.Chain()) {
        PrintBytes(HistoryEntryLine(*entry) + '\n');
    }
}

void PrintRecords(const std::vector<THistoryRecord>& records, const THistoryListing& listing,
                  const TSeals& seals) {
    switch (listing.Format) {
    case TFormat::Table:
        for (const QString& line : HistoryTable(records)) {
            PrintOut(line);
        }
        return;
    case TFormat::Json:
        PrintJsonLines(records, seals, Unfiltered(listing.Filter));
        break;
    case TFormat::Csv: {
        const THistoryEntryIndex index(seals.Entries);
        PrintBytes(HistoryCsv(records, &index));
        break;
    }
    }
    // The table shows each hint under its press; beside data for scripts it goes to standard
    // error.
    for (const THistoryRecord& record : records) {
        if (AwaitsFinishing(record)) {
            PrintError(InterruptedHint(record).trimmed());
        }
    }
}

} // namespace

int ListHistory(const THistorySettings& settings, const THistoryListing& listing) {
    const QString file = HistoryFile(settings);
    // Every station's records are a reader's to list; a station's own login only sends.
    const THistoryCentral settingsCentral = HistoryCentral(settings);
    const bool central = settingsCentral.ReaderInUse() && !listing.Local;
    const bool json = listing.Format == TFormat::Json;
    if (!central && !listing.Local && !listing.Filter.Host.isEmpty()) {
        return Unreadable(Msg::NoReader, json);
    }
    if (!central && !listing.Local && settingsCentral.InUse()) {
        PrintError(Msg::LocalOnly);
    }
    if (!central && !QFileInfo::exists(file)) {
        return ListNoFile(file, listing.Format);
    }
    THistoryRecorder recorder(settings, QString(), HistoryLibraryFactory(settings));
    std::vector<THistoryRecord> records;
    const QString source = central ? Msg::Central : file;
    if (!recorder.List(listing.Filter, !central, records)) {
        return Unreadable(Msg::CannotRead(source, recorder.Problem()), json);
    }
    TSeals seals;
    QString problem;
    // The table shows no seal; data for scripts carries them.
    if (listing.Format != TFormat::Table &&
        !ReadSeals(settings, central, listing.Filter.Host, seals, problem)) {
        return Unreadable(Msg::CannotRead(source, problem), json);
    }
    PrintNotices(recorder, central, file);
    PrintRecords(HistoryListingOrder(std::move(records)), listing, seals);
    return ExitCode::Done;
}

int PrintStationKey(const THistorySettings& settings, bool json) {
    QString problem;
    const std::unique_ptr<THistory> history = MakeHistory(settings, problem);
    QByteArray text;
    if (!history || !history->KeyText(text)) {
        return Unreadable(Msg::NoKey(history ? history->Problem() : problem), json);
    }
    if (!json) {
        PrintBytes(text);
        return ExitCode::Done;
    }
    const std::optional<TTrustedKey> key = ParseKeyText(text, problem);
    if (!key) {
        return Unreadable(Msg::NoKey(problem), json);
    }
    PrintJson(HistoryKeyJson(*key));
    return ExitCode::Done;
}

namespace {

// What a check of chains is given: the entries in the order to walk them, what is known beyond
// them, and the keys it trusts.
struct TChains {
    std::vector<THistoryEntry> Entries;
    TChainKnowledge Known;
    TChainContext Context;
    TKeyring Keys;
    QString Source; // where the entries came from, as messages name it
};

// The station a local file belongs to: its own key's, else its note's.
QString HomeStation(const TChainKnowledge& known) {
    for (const TTrustedKey& key : KnownKeys(known)) {
        if (!key.Station.isEmpty()) {
            return key.Station;
        }
    }
    return known.KnownLast.empty() ? QString() : known.KnownLast.front().first;
}

// The entries of the history the options name (the station's file, or the central database's
// stations); false with problem.
bool ReadHistoryEntries(const THistorySettings& settings, const THistoryVerifying& verifying,
                        TChains& chains, QString& problem) {
    const bool central = verifying.All || !verifying.Host.isEmpty();
    if (central && !HistoryCentral(settings).ReaderInUse()) {
        problem = Msg::NoCentral;
        return false;
    }
    chains.Source = central ? Msg::Central : HistoryFile(settings);
    const std::unique_ptr<THistory> history = MakeHistory(settings, problem);
    const bool read =
        history && (central ? history->CentralEntries(verifying.Host, chains.Entries, chains.Known)
                            : history->Entries(chains.Entries, chains.Known));
    if (history) {
        if (const QString notice = history->TakeNotice(); !notice.isEmpty()) {
            PrintError(notice);
        }
        problem = read ? QString() : Msg::CannotRead(chains.Source, history->Problem());
    }
    if (read && !central) {
        chains.Context.Home = HomeStation(chains.Known);
    }
    return read;
}

// Everything a check needs, read from where the options say; false with problem.
bool ReadChains(const THistorySettings& settings, const THistoryVerifying& verifying,
                TChains& chains, QString& problem) {
    if (!verifying.Keys.isEmpty() && !ReadKeys(verifying.Keys, chains.Keys, problem)) {
        return false;
    }
    if (!verifying.ExportFile.isEmpty()) {
        chains.Source = verifying.ExportFile;
        return ReadHistoryExport(verifying.ExportFile, chains.Entries, problem);
    }
    if (!ReadHistoryEntries(settings, verifying, chains, problem)) {
        return false;
    }
    // Without --keys: the keys the history itself trusts.
    if (verifying.Keys.isEmpty()) {
        for (TTrustedKey& key : KnownKeys(chains.Known)) {
            chains.Keys.Add(std::move(key));
        }
    }
    for (const auto& [station, last] : chains.Known.KnownLast) {
        chains.Context.KnownLast[station] = last;
    }
    return true;
}

QJsonObject ReportJson(const TChainReport& report) {
    QJsonObject object{{QStringLiteral("station"), report.Station},
                       {QStringLiteral("entries"), report.Entries},
                       {QStringLiteral("last"), report.Last},
                       {QStringLiteral("ok"), !report.Break.has_value()}};
    if (report.Break) {
        object.insert(QStringLiteral("break"),
                      QJsonObject{{QStringLiteral("kind"), report.Break->Kind},
                                  {QStringLiteral("sequence"), report.Break->Seq},
                                  {QStringLiteral("detail"), report.Break->Detail}});
    }
    return object;
}

// A station's line; what came from the history (an export, another station) is escaped.
QString ReportLine(const TChainReport& report) {
    QString line = Msg::Station(EscapedText(report.Station), report.Entries, report.Last);
    if (!report.Break) {
        return line + Msg::Holds;
    }
    TChainFinding found = *report.Break;
    found.Kind = EscapedText(found.Kind);
    found.Detail = EscapedText(found.Detail);
    return line + Msg::Breaks(found);
}

} // namespace

int VerifyHistory(const THistorySettings& settings, const THistoryVerifying& verifying) {
    TChains chains;
    QString problem;
    if (!ReadChains(settings, verifying, chains, problem)) {
        return Unreadable(problem, verifying.Json);
    }
    const std::vector<TChainReport> reports =
        CheckChains(chains.Entries, chains.Keys, chains.Context);
    // Nothing checked proves nothing: a mistyped --host, an empty export, a history not yet
    // written.
    if (reports.empty()) {
        PrintError(Msg::NoEntries(chains.Source));
        return ExitCode::ChainBroken;
    }
    bool holds = true;
    for (const TChainReport& report : reports) {
        verifying.Json ? PrintJson(ReportJson(report)) : PrintOut(ReportLine(report));
        holds = holds && !report.Break;
    }
    return holds ? ExitCode::Done : ExitCode::ChainBroken;
}
