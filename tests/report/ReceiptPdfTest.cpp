// The receipt's PDF as a reader gets it: every listed lock and the totals in its text, each page
// numbered, a long table's header again on the next page, and the Chinese font embedded as a
// subset.
#include "ReceiptPdf.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The receipt's texts the tests look for (their own copy).
const QString Title = QStringLiteral("数字安全锁升级回执");
const QString LocksContinued = QStringLiteral("锁的清单（续）");
const QString TotalsHeading = QStringLiteral("名单中的锁");
QString PageNumber(int page, int pages) {
    return QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages);
}

// A batch of count listed locks, each outcome in turn, pressed on two stations; one lock
// upgraded without being listed.
TReceipt Batch(int count) {
    TReceipt receipt;
    receipt.OrdersFile = QStringLiteral("/srv/orders/batch-7.csv");
    receipt.Orders = {{QStringLiteral("PO-2026-118"), QStringLiteral("华东电力有限公司"), 0},
                      {QStringLiteral("PO-2026-119"), QStringLiteral("北方燃气集团"), 0}};
    receipt.Stations = {QStringLiteral("bench-2"), QStringLiteral("bench-7")};
    const QDateTime start(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC);
    receipt.From = start;
    receipt.Source = QStringLiteral("本工作站的历史记录文件 /var/lib/history.sqlite");
    const TReceiptOutcome outcomes[] = {
        TReceiptOutcome::Done,        TReceiptOutcome::Failed,  TReceiptOutcome::Done,
        TReceiptOutcome::Interrupted, TReceiptOutcome::Missing, TReceiptOutcome::DoneMoreThanOnce};
    for (int i = 0; i < count; ++i) {
        TReceiptLock lock;
        lock.LockNumber = QStringLiteral("%1")
                              .arg(0xA0000000U + static_cast<unsigned>(i), 8, 16, QChar(u'0'))
                              .toUpper();
        lock.Order = receipt.Orders[static_cast<std::size_t>(i % 2)].Number;
        ++receipt.Orders[static_cast<std::size_t>(i % 2)].Locks;
        lock.Outcome = outcomes[i % 6];
        if (lock.Outcome != TReceiptOutcome::Missing) {
            lock.Time = start.addSecs(i * 40);
            lock.Station = receipt.Stations.at(i % 2);
            lock.Sequence = 2 * i + 1;
            receipt.To = lock.Time;
        }
        lock.Detail =
            lock.Outcome == TReceiptOutcome::Failed ? QStringLiteral("第 4 步") : QString();
        receipt.Locks.push_back(lock);
        TReceiptTotals& totals = receipt.Totals;
        ++totals.Listed;
        switch (lock.Outcome) {
        case TReceiptOutcome::Done:
            ++totals.Done;
            break;
        case TReceiptOutcome::DoneMoreThanOnce:
            ++totals.Done;
            ++totals.Repeated;
            break;
        case TReceiptOutcome::Failed:
            ++totals.Failed;
            break;
        case TReceiptOutcome::Interrupted:
            ++totals.Interrupted;
            break;
        case TReceiptOutcome::Missing:
            ++totals.Missing;
            break;
        }
    }
    TReceiptLock stray;
    stray.LockNumber = QStringLiteral("0BADF00D");
    stray.Outcome = TReceiptOutcome::Done;
    stray.Time = start.addSecs(30);
    stray.Station = QStringLiteral("bench-7");
    stray.Sequence = 4;
    receipt.Unexpected = {stray};
    receipt.Totals.Unexpected = 1;
    receipt.Tips = {
        {QStringLiteral("5b0e6c2a-1f3d-4e8b-9a51-3c7d2e8f9a10"), QStringLiteral("bench-2"), 301,
         QString(64, u'a'), QStringLiteral("upsoftdog history verify --host bench-2")},
        {QStringLiteral("7c1f0d3b-2e4a-4f9c-8b62-4d8e3f9a0b21"), QStringLiteral("bench-7"), 299,
         QString(64, u'b'), QStringLiteral("upsoftdog history verify --host bench-7")}};
    receipt.Made = start.addDays(1);
    receipt.Version = QStringLiteral("1.0.0.0");
    return receipt;
}

// What a poppler tool prints for args; fails the test when it does not run.
QString Poppler(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

class ReceiptPdfTest : public ::testing::Test {
protected:
    // The receipt's PDF in a file of the test's; empty when it did not render.
    QString Rendered(const TReceipt& receipt) {
        QByteArray pdf;
        QString problem;
        EXPECT_TRUE(RenderReceiptPdf(receipt, pdf, problem)) << problem.toStdString();
        const QString file = Dir.filePath(QStringLiteral("receipt.pdf"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size());
        return file;
    }
    // The text of each page, as pdftotext lays it out.
    static QStringList Pages(const QString& file) {
        QStringList pages = Poppler(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-layout"), file, QStringLiteral("-")})
                                .split(u'\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
            pages.removeLast();
        }
        return pages;
    }

    QTemporaryDir Dir;
};

// Every lock once, the totals under their labels in order, every page numbered "of M".
TEST_F(ReceiptPdfTest, EveryLockAndTheTotalsReadBackOnNumberedPages) {
    const TReceipt receipt = Batch(130);
    const QStringList pages = Pages(Rendered(receipt));
    ASSERT_GE(pages.size(), 3);
    const QString text = pages.join(u'\f');
    for (const TReceiptLock& lock : receipt.Locks) {
        EXPECT_EQ(text.count(lock.LockNumber), 1) << lock.LockNumber.toStdString();
    }
    EXPECT_EQ(text.count(QStringLiteral("0BADF00D")), 1);
    for (const TReceiptOrder& order : receipt.Orders) {
        EXPECT_TRUE(text.contains(order.Customer)) << order.Customer.toStdString();
    }
    for (const TReceiptStationTip& tip : receipt.Tips) {
        EXPECT_TRUE(text.contains(tip.Hash));
        EXPECT_TRUE(text.contains(tip.VerifyCommand));
    }

    // The totals' figures stand on the line under their labels, in the labels' order.
    const QStringList lines = text.split(u'\n');
    const auto labels = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(TotalsHeading);
    });
    ASSERT_NE(labels, lines.end());
    auto figures = std::next(labels);
    while (figures != lines.end() && figures->trimmed().isEmpty()) {
        ++figures;
    }
    ASSERT_NE(figures, lines.end());
    const TReceiptTotals& t = receipt.Totals;
    EXPECT_EQ(figures->simplified(), QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                         .arg(t.Listed)
                                         .arg(t.Done)
                                         .arg(t.Repeated)
                                         .arg(t.Failed)
                                         .arg(t.Interrupted)
                                         .arg(t.Missing)
                                         .arg(t.Unexpected));

    const int count = static_cast<int>(pages.size());
    for (int page = 0; page < count; ++page) {
        EXPECT_EQ(pages[page].count(PageNumber(page + 1, count)), 1) << page + 1;
    }
    EXPECT_EQ(pages[0].count(Title), 2); // the title, and the footer
}

// The table runs onto page 2 under its heading and its header again, the title not repeated.
TEST_F(ReceiptPdfTest, ALongTableRepeatsItsHeaderOnTheNextPage) {
    const QStringList pages = Pages(Rendered(Batch(130)));
    ASSERT_GE(pages.size(), 2);
    const QStringList lines = pages[1].split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0].trimmed(), LocksContinued);
    static const QRegularExpression header(
        QStringLiteral("^\\s*#\\s+锁号\\s+订单\\s+结果\\s+时间（UTC）\\s+工作站\\s+条目序号\\s*$"));
    EXPECT_TRUE(header.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("A00000"))) << lines[2].toStdString();
    EXPECT_EQ(pages[1].count(Title), 1); // the footer alone
}

// Every font the PDF uses is embedded, as a subset (tagged, and far smaller than its file): the
// receipt's own, loaded by path.
TEST_F(ReceiptPdfTest, TheChineseFontIsEmbeddedAsASubset) {
    const QString file = Rendered(Batch(40));
    const QStringList rows =
        Poppler(QStringLiteral("pdffonts"), {file}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(rows.isEmpty());
    static const QRegularExpression row(QStringLiteral(
        "^[A-Z]{6}\\+(WenQuanYi\\S+)\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes"));
    for (const QString& line : rows) {
        EXPECT_TRUE(row.match(line).hasMatch()) << line.toStdString();
    }
    qint64 fontSize = 0;
    for (const QString& font : ReceiptFontFiles()) {
        if (QFileInfo(font).isFile()) {
            fontSize = QFileInfo(font).size();
            break;
        }
    }
    EXPECT_LT(QFileInfo(file).size() * 10, fontSize);
}

// No listed lock and no signed entry: one numbered page that says so.
TEST_F(ReceiptPdfTest, AnEmptyBatchIsOnePage) {
    TReceipt receipt;
    receipt.OrdersFile = QStringLiteral("empty.csv");
    receipt.Made = QDateTime::currentDateTimeUtc();
    const QStringList pages = Pages(Rendered(receipt));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("名单中没有锁。")));
    EXPECT_TRUE(pages[0].contains(PageNumber(1, 1)));
}

} // namespace
