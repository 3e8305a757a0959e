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

int ListHistory(const THistorySettings& settings, const THistoryListing& listing) {
    const QString file = HistoryFile(settings);
    const bool json = listing.Format == THistoryListing::TFormat::Json;
    const bool central = !settings.Database.isEmpty() && !listing.Local;
    // No file yet: nothing was recorded, which is no error (and makes no file).
    if (!central && !QFileInfo::exists(file)) {
        if (listing.Format == THistoryListing::TFormat::Csv) {
            PrintBytes(HistoryCsv({}));
        } else if (!json) {
            PrintError(QStringLiteral("还没有历史记录（%1）。").arg(file));
        }
        return ExitCode::Done;
    }
    THistoryRecorder recorder(settings, QString(), HistoryLibraryFactory(settings));
    std::vector<THistoryRecord> records;
    if (!recorder.List(listing.Filter, !central, records)) {
        const QString message = Msg::CannotRead(central ? Msg::Central : file, recorder.Problem());
        json ? PrintJson(ErrorObject(TJsonError::History, message, ExitCode::StartupError))
             : PrintError(message);
        return ExitCode::StartupError;
    }
    if (const QString notice = recorder.TakeMessage(); !notice.isEmpty()) {
        PrintError(notice);
    }
    // What the central database cannot show yet: this station's records still waiting.
    if (central) {
        const qint64 unsent = QFileInfo::exists(file) ? recorder.UnsentCount() : 0;
        if (unsent >= 0) {
            PrintError(Msg::Unsent(unsent));
        }
    }
    records = HistoryListingOrder(std::move(records));
    switch (listing.Format) {
    case THistoryListing::TFormat::Table:
        for (const QString& line : HistoryTable(records)) {
            PrintOut(line);
        }
        break;
    case THistoryListing::TFormat::Json:
        for (const THistoryRecord& record : records) {
            PrintBytes(HistoryJsonLine(record) + '\n');
        }
        break;
    case THistoryListing::TFormat::Csv:
        PrintBytes(HistoryCsv(records));
        break;
    }
    // The table shows each hint under its press; beside data for scripts it goes to standard
    // error.
    if (listing.Format != THistoryListing::TFormat::Table) {
        for (const THistoryRecord& record : records) {
            if (AwaitsFinishing(record)) {
                PrintError(InterruptedHint(record).trimmed());
            }
        }
    }
    return ExitCode::Done;
}
