// The receipt of 1,000 listed locks: reconciled from their records and made, rendered as a PDF (its
// fonts named) and written, against the toolkit's floor, QPdfWriter drawing the same cells at fixed
// places on as many pages; and the whole command, upsoftdog history report, from start to exit.
#include "BenchRunner.h"
#include "BenchTable.h"
#include "ReceiptFromReconcile.h"
#include "ReceiptPdf.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int Locks = 1000;
// Starts of the whole command, and of its floor.
const int Starts = benchtable::FullOrQuick(7, 1);
constexpr double TargetNs = 2e9;

QString Folder;

// The orders' locks, and a record for each lock as reconcile reads them: most upgraded, some
// failed; and the stations' last entries.
struct TBatch {
    std::vector<THistoryOrder> Orders;
    THistoryReconcileRows Rows;
};

const TBatch& Batch() {
    static const TBatch batch = [] {
        TBatch made;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < Locks; ++i) {
            const QString lock =
                QStringLiteral("%1")
                    .arg(0xB0000000U + static_cast<unsigned>(i), 8, 16, QChar(u'0'))
                    .toUpper();
            made.Orders.push_back({lock, QStringLiteral("PO-2026-%1").arg(100 + i / 250),
                                   QStringLiteral("华东电力有限公司")});
            THistoryRecord record;
            record.Started = start.addSecs(i * 30);
            record.Command = QStringLiteral("upgrade");
            record.Host = QStringLiteral("bench-%1").arg(i % 3);
            record.LockNumber = lock;
            record.Outcome =
                i % 17 == 0 ? QStringLiteral("failed-at-step") : QStringLiteral("upgraded");
            record.FailedStep = i % 17 == 0 ? 4 : 0;
            record.Station = QStringLiteral("station-%1").arg(i % 3);
            record.Seq = i + 1;
            made.Rows.Listed.push_back(record);
        }
        for (int s = 0; s < 3; ++s) {
            made.Rows.Tips.push_back({QStringLiteral("station-%1").arg(s),
                                      QStringLiteral("bench-%1").arg(s), Locks - 2 + s,
                                      QString(64, u'c')});
        }
        return made;
    }();
    return batch;
}

void WriteOut(const QByteArray& pdf) {
    QFile file(Folder + QStringLiteral("/receipt.pdf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pdf) != pdf.size() ||
        !file.flush() || ::fsync(file.handle()) != 0) {
        std::fputs("bench_report: cannot write the receipt\n", stderr);
        std::abort();
    }
}

void BM_Receipt(benchmark::State& state) {
    const TBatch& batch = Batch();
    for (auto _ : state) {
        const TReconciledOrders reconciled{ReconcileOrders(batch.Orders, batch.Rows), false,
                                           QStringLiteral("bench")};
        const TReceipt receipt =
            ReceiptOfReconcile(QStringLiteral("orders.csv"), THistoryReconciling{}, reconciled,
                               QDateTime::currentDateTimeUtc(), QStringLiteral("bench"));
        QByteArray pdf;
        QString problem;
        if (!RenderReceiptPdf(receipt, pdf, problem)) {
            std::fprintf(stderr, "bench_report: %s\n", qPrintable(problem));
            std::abort();
        }
        WriteOut(pdf);
    }
}
BENCHMARK(BM_Receipt)->Unit(benchmark::kMillisecond);

// The same cells drawn where they fall, 40 rows a page, in the same font: no layout, no
// measuring, no header, nothing renamed.
void BM_BareReceipt(benchmark::State& state) {
    const TBatch& batch = Batch();
    const QString family = QFontDatabase::applicationFontFamilies(0).value(0);
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(720);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter painter(&writer);
            QFont font(family);
            font.setPointSizeF(8.5);
            painter.setFont(font);
            for (int i = 0; i < Locks; ++i) {
                if (i > 0 && i % 40 == 0) {
                    writer.newPage();
                }
                const THistoryRecord& record = batch.Rows.Listed[static_cast<std::size_t>(i)];
                const QString cells[] = {QString::number(i + 1),
                                         record.LockNumber,
                                         batch.Orders[static_cast<std::size_t>(i)].Order,
                                         QStringLiteral("已完成"),
                                         record.Started.toString(Qt::ISODate),
                                         record.Host,
                                         QString::number(record.Seq)};
                const int y = 600 + (i % 40) * 170;
                int x = 500;
                for (const QString& cell : cells) {
                    painter.drawText(x, y, cell);
                    x += 700;
                }
            }
        }
        WriteOut(pdf);
    }
}
BENCHMARK(BM_BareReceipt)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    Folder = folder.path();
    QGuiApplication application(argc, argv);
    for (const QString& file : ReceiptFontFiles()) {
        if (QFontDatabase::addApplicationFont(file) >= 0) {
            break;
        }
    }
    benchtable::TMedianReporter reporter;
    if (!benchtable::RunInterleaved(argc, argv, reporter, 5)) {
        return 1;
    }

    // The command itself: an orders file of 1,000 locks, a history not yet written (every lock
    // missing, its row drawn all the same), the demo's settings alone (--settings: no other
    // settings file is read), and the history looked for in a folder of the bench's own, never
    // the user's.
    QFile orders(Folder + QStringLiteral("/orders.csv"));
    orders.open(QIODevice::WriteOnly);
    orders.write("lock,order,customer\n");
    for (const THistoryOrder& line : Batch().Orders) {
        orders.write((line.Lock + u',' + line.Order + u',' + line.Customer + u'\n').toUtf8());
    }
    orders.close();
    qputenv("XDG_STATE_HOME", (Folder + QStringLiteral("/state")).toUtf8());
    const std::vector<std::string> command{LOCKUTIL_CLI_PROGRAM,
                                           "history",
                                           "report",
                                           orders.fileName().toStdString(),
                                           "--pdf",
                                           (Folder + QStringLiteral("/command.pdf")).toStdString(),
                                           "--settings",
                                           LOCKUTIL_DEMO_SETTINGS};
    const std::vector<std::string> bare{LOCKUTIL_BARE_CORE};
    std::vector<double> runs;
    std::vector<double> bareRuns;
    // The notice that no history is written yet goes, with the output, to /dev/null: the exit
    // status tells a failure.
    const std::vector<std::string> env = benchtable::CurrentEnvironment();
    benchtable::InTurns(2, 0, Starts, [&](std::size_t which, bool) {
        benchtable::TSpawn spawn;
        spawn.Args = which == 0 ? command : bare;
        spawn.Env = env;
        (which == 0 ? runs : bareRuns).push_back(benchtable::Run(spawn).Ns);
    });

    using namespace benchtable;
    const double receipt = reporter.Nanoseconds("BM_Receipt");
    const double floor = reporter.Nanoseconds("BM_BareReceipt");
    PrintRow("receipt of 1,000 locks: made, rendered (PDF, font subsets named) and written",
             Duration(receipt), Duration(floor), Ratio(receipt / floor),
             "< 2 s (floor: the same cells drawn by QPdfWriter, no layout)",
             Verdict(receipt < TargetNs));
    const double run = Median(runs);
    const double bareRun = Median(bareRuns);
    PrintRow("upsoftdog history report, 1,000 listed locks: start to exit (median of " +
                 std::to_string(Starts) + ")",
             Duration(run), Duration(bareRun), Ratio(run / bareRun),
             "< 2 s (floor: bare QCoreApplication)", Verdict(run < TargetNs));
    return 0;
}
