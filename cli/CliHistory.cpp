// upsoftdog history: reads the history through its library (the station's file or the central
// database) and prints it, or sends the records not yet sent.
#include "CliHistory.h"

#include "CliOutput.h"
#include "ExitCodes.h"
#include "HistoryExport.h"
#include "HistoryRecorder.h"
#include "Station.h"

#include <QFileInfo>
#include <QJsonObject>

namespace {

// The command line's history messages, in one place.
namespace Msg {
QString CannotRead(const QString& what, const QString& problem) {
    return QStringLiteral("无法读取历史记录 %1：%2").arg(what, problem);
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

void PrintRecords(const std::vector<THistoryRecord>& records, TFormat format) {
    switch (format) {
    case TFormat::Table:
        for (const QString& line : HistoryTable(records)) {
            PrintOut(line);
        }
        return;
    case TFormat::Json:
        for (const THistoryRecord& record : records) {
            PrintBytes(HistoryJsonLine(record) + '\n');
        }
        break;
    case TFormat::Csv:
        PrintBytes(HistoryCsv(records));
        break;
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
    const bool central = HistoryCentral(settings).InUse() && !listing.Local;
    if (!central && !QFileInfo::exists(file)) {
        return ListNoFile(file, listing.Format);
    }
    THistoryRecorder recorder(settings, QString(), HistoryLibraryFactory(settings));
    std::vector<THistoryRecord> records;
    if (!recorder.List(listing.Filter, !central, records)) {
        const QString message = Msg::CannotRead(central ? Msg::Central : file, recorder.Problem());
        listing.Format == TFormat::Json
            ? PrintJson(ErrorObject(TJsonError::History, message, ExitCode::StartupError))
            : PrintError(message);
        return ExitCode::StartupError;
    }
    PrintNotices(recorder, central, file);
    PrintRecords(HistoryListingOrder(std::move(records)), listing.Format);
    return ExitCode::Done;
}
