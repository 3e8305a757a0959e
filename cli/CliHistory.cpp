// upsoftdog history: reads the history through its library and prints it.
#include "CliHistory.h"

#include "CliOutput.h"
#include "ExitCodes.h"
#include "HistoryExport.h"
#include "HistoryRecorder.h"

#include <QFileInfo>

#include <cstdio>

int ListHistory(const THistorySettings& settings, const THistoryListing& listing) {
    const QString file = HistoryFile(settings);
    const bool json = listing.Format == THistoryListing::TFormat::Json;
    // No file yet: nothing was recorded, which is no error (and makes no file).
    if (!QFileInfo::exists(file)) {
        if (listing.Format == THistoryListing::TFormat::Csv) {
            std::fputs(HistoryCsv({}).constData(), stdout);
        } else if (!json) {
            PrintError(QStringLiteral("还没有历史记录（%1）。").arg(file));
        }
        return ExitCode::Done;
    }
    QString problem;
    const std::unique_ptr<THistory> history = LoadHistoryLibrary(file, problem);
    std::vector<THistoryRecord> records;
    if (history == nullptr || !history->List(listing.Filter, records)) {
        const QString message = QStringLiteral("无法读取历史记录 %1：%2")
                                    .arg(file, history ? history->Problem() : problem);
        json ? PrintJson(ErrorObject(QStringLiteral("history"), message, ExitCode::StartupError))
             : PrintError(message);
        return ExitCode::StartupError;
    }
    if (history != nullptr) {
        if (const QString notice = history->TakeNotice(); !notice.isEmpty()) {
            PrintError(notice);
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
            const QByteArray line = HistoryJsonLine(record) + '\n';
            std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        }
        break;
    case THistoryListing::TFormat::Csv: {
        const QByteArray csv = HistoryCsv(records);
        std::fwrite(csv.constData(), 1, static_cast<std::size_t>(csv.size()), stdout);
        break;
    }
    }
    std::fflush(stdout);
    // The table shows each hint under its press; beside data for scripts it goes to standard
    // error.
    if (listing.Format != THistoryListing::TFormat::Table) {
        for (const THistoryRecord& record : records) {
            if (record.Outcome == HistoryOutcome::Interrupted) {
                PrintError(InterruptedHint(record).trimmed());
            }
        }
    }
    return ExitCode::Done;
}
