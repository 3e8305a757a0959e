// Lays the receipt out on A4 pages, then draws them: the layout knows every page before the
// first is drawn, so each page's footer can say how many there are.
#include "ReceiptPdf.h"

#include "PdfFontNames.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <functional>
#include <mutex>
#include <vector>

namespace {

// The receipt's texts, in one place.
namespace Msg {
const QString Title = QStringLiteral("数字安全锁升级回执");
QString MadeLine(const QString& time, const QString& version) {
    return QStringLiteral("生成于 %1（UTC）· upsoftdog %2").arg(time, version);
}
const QString OrdersFile = QStringLiteral("订单文件");
const QString Stations = QStringLiteral("工作站");
const QString Span = QStringLiteral("时间");
const QString Source = QStringLiteral("历史记录");
QString SpanText(const QString& from, const QString& to) {
    return QStringLiteral("%1 至 %2（UTC）").arg(from, to);
}
const QString None = QStringLiteral("（没有）");
const QString NoPress = QStringLiteral("（没有记录）");
const QString Orders = QStringLiteral("订单");
const QString OrderNumber = QStringLiteral("订单号");
const QString Customer = QStringLiteral("客户");
const QString LockCount = QStringLiteral("锁数");
const QString Totals = QStringLiteral("合计");
const QString Listed = QStringLiteral("名单中的锁");
const QString Unexpected = QStringLiteral("名单外升级");
const QString Repeated = QStringLiteral("其中多次完成");
const QString Locks = QStringLiteral("锁的清单");
const QString UnexpectedLocks = QStringLiteral("名单外升级的锁（订单的时间内升级，但不在名单中）");
QString Continued(const QString& heading) {
    return QStringLiteral("%1（续）").arg(heading);
}
const QString NoLocks = QStringLiteral("名单中没有锁。");
const QString Row = QStringLiteral("#");
const QString Lock = QStringLiteral("锁号");
const QString Order = QStringLiteral("订单");
const QString Outcome = QStringLiteral("结果");
const QString Time = QStringLiteral("时间（UTC）");
const QString Station = QStringLiteral("工作站");
const QString Sequence = QStringLiteral("条目序号");
QString OutcomeLabel(TReceiptOutcome outcome) {
    switch (outcome) {
    case TReceiptOutcome::Done:
        return QStringLiteral("已完成");
    case TReceiptOutcome::DoneMoreThanOnce:
        return QStringLiteral("多次完成");
    case TReceiptOutcome::Failed:
        return QStringLiteral("失败");
    case TReceiptOutcome::Interrupted:
        return QStringLiteral("中断未完成");
    case TReceiptOutcome::Missing:
        break;
    }
    return QStringLiteral("未见");
}
QString WithDetail(const QString& label, const QString& detail) {
    return detail.isEmpty() ? label : QStringLiteral("%1（%2）").arg(label, detail);
}
const QString Chains = QStringLiteral("各工作站签名链的最后条目");
QString TipHeading(const QString& host, const QString& station) {
    return QStringLiteral("%1　工作站 %2").arg(host, station);
}
QString LastEntry(qint64 sequence) {
    return QStringLiteral("最后条目的序号：%1").arg(sequence);
}
const QString Hash = QStringLiteral("该条目的哈希（SHA-256）：");
const QString Command = QStringLiteral("核对命令：");
const QString NoTips = QStringLiteral("表中没有带签名条目的记录。");
const QString ChainsNote = QStringLiteral(
    "核对命令检查该工作站签名链的每一个条目（在该工作站上运行，或用历史数据库的读者帐户运行 "
    "--host）：输出“完好”、且序号不小于上面的序号，说明表中各行的条目都在完好的签名链中。"
    "导出文件（upsoftdog history --json）中该序号的条目，其 hash 应与上面的哈希相同；"
    "用工作站的公钥核对导出文件：upsoftdog history verify --file 导出文件 --keys 公钥文件。");
QString Footer(const QString& file) {
    return QStringLiteral("%1 · %2").arg(Title, file);
}
QString PageNumber(int page, int pages) {
    return QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages);
}
const QString NoFont =
    QStringLiteral("找不到回执的中文字体（%1；Debian 的 fonts-wqy-microhei 软件包提供）。");
QString FontNotLoaded(const QString& file) {
    return QStringLiteral("回执的中文字体无法加载：%1").arg(file);
}
const QString NotWritten = QStringLiteral("无法写出回执的 PDF。");
} // namespace Msg

// Device units: the writer's resolution, 720 dots an inch (ten a point).
constexpr int Resolution = 720;
constexpr double Mm(double mm) {
    return mm * Resolution / 25.4;
}

// The page: A4 with the margins the layout keeps itself.
constexpr double PageWidth = Mm(210);
constexpr double PageHeight = Mm(297);
constexpr double Left = Mm(18);
constexpr double Right = PageWidth - Mm(18);
constexpr double Width = Right - Left;
constexpr double Top = Mm(16);
constexpr double Bottom = PageHeight - Mm(20);
constexpr double FooterTop = PageHeight - Mm(15);

const QColor Ink(0x1f, 0x23, 0x28);
const QColor Muted(0x5f, 0x66, 0x6d);
const QColor Accent(0x1c, 0x4f, 0x94);
const QColor Rule(0xc9, 0xd1, 0xdb);
const QColor Stripe(0xf2, 0xf5, 0xf9);
const QColor Panel(0xf6, 0xf8, 0xfb);
const QColor DoneInk(0x1e, 0x6b, 0x34);
const QColor FailedInk(0xb3, 0x26, 0x1e);
const QColor WarnInk(0x8a, 0x5a, 0x00);

QColor OutcomeInk(TReceiptOutcome outcome) {
    switch (outcome) {
    case TReceiptOutcome::Done:
        return DoneInk;
    case TReceiptOutcome::Failed:
    case TReceiptOutcome::Missing:
        return FailedInk;
    case TReceiptOutcome::DoneMoreThanOnce:
    case TReceiptOutcome::Interrupted:
        break;
    }
    return WarnInk;
}

QString Utc(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QString();
}

// The two faces of the receipt's font, loaded once per process.
struct TFaces {
    QString Sans;
    QString Mono;
    QString Problem;
};

TFaces LoadFaces() {
    TFaces faces;
    for (const QString& file : ReceiptFontFiles()) {
        if (!QFileInfo(file).isFile()) {
            continue;
        }
        const QStringList families =
            QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(file));
        if (families.isEmpty()) {
            faces.Problem = Msg::FontNotLoaded(file);
            return faces;
        }
        faces.Sans = families.first();
        faces.Mono = families.size() > 1 ? families.at(1) : families.first();
        return faces;
    }
    faces.Problem = Msg::NoFont.arg(ReceiptFontFiles().join(QStringLiteral("、")));
    return faces;
}

const TFaces& Faces() {
    static std::once_flag once;
    static TFaces faces;
    std::call_once(once, [] { faces = LoadFaces(); });
    return faces;
}

using TDraw = std::function<void(QPainter&)>;

// A column of a table: its title, width and how its cells align.
struct TColumn {
    QString Title;
    double Width;
    Qt::Alignment Align = Qt::AlignLeft;
};
// A cell: its text and colour.
struct TCell {
    QString Text;
    QColor Color = Ink;
};
using TRow = std::vector<TCell>;

// The receipt laid out page by page, each page a list of what to draw on it.
class TLayout {
public:
    TLayout(QPaintDevice* device, const TFaces& faces) : Device_(device) {
        Sans_ = QFont(faces.Sans);
        Mono_ = QFont(faces.Mono);
        Cell_ = Sans(8.5);
        Pages_.emplace_back();
    }

    QFont Sans(double points, bool bold = false) const {
        QFont font = Sans_;
        font.setPointSizeF(points);
        font.setBold(bold);
        return font;
    }
    QFont Mono(double points) const {
        QFont font = Mono_;
        font.setPointSizeF(points);
        return font;
    }
    QFontMetricsF Metrics(const QFont& font) const { return QFontMetricsF(font, Device_); }

    double Y() const { return Y_; }
    void Down(double height) { Y_ += height; }
    // Makes room for height on this page, else starts the next; whether it started one.
    bool Room(double height) {
        if (Y_ + height <= Bottom || Y_ == Top) {
            return false;
        }
        Pages_.emplace_back();
        Y_ = Top;
        return true;
    }
    void Add(TDraw draw) { Pages_.back().push_back(std::move(draw)); }

    // One line of text in rect, elided to fit.
    void Text(const QRectF& rect, const QFont& font, const QColor& color, const QString& text,
              Qt::Alignment align = Qt::AlignLeft, Qt::TextElideMode elide = Qt::ElideRight) {
        const QString shown = Metrics(font).elidedText(text, elide, rect.width());
        Add([=](QPainter& painter) {
            painter.setFont(font);
            painter.setPen(color);
            painter.drawText(rect, static_cast<int>(align | Qt::AlignVCenter), shown);
        });
    }
    void Fill(const QRectF& rect, const QColor& color) {
        Add([=](QPainter& painter) { painter.fillRect(rect, color); });
    }
    void Line(double y, const QColor& color, double width = Mm(0.25)) {
        Add([=](QPainter& painter) {
            painter.setPen(QPen(color, width));
            painter.drawLine(QPointF(Left, y), QPointF(Right, y));
        });
    }

    // A paragraph wrapped to the page's width.
    void Paragraph(const QFont& font, const QColor& color, const QString& text) {
        const int flags = Qt::AlignLeft | Qt::TextWordWrap;
        const double height =
            Metrics(font).boundingRect(QRectF(0, 0, Width, PageHeight), flags, text).height();
        Room(height);
        const QRectF rect(Left, Y_, Width, height);
        Add([=](QPainter& painter) {
            painter.setFont(font);
            painter.setPen(color);
            painter.drawText(rect, flags, text);
        });
        Down(height);
    }

    // A section's heading with a rule under it, kept on the page with what follows (keep).
    void Heading(const QString& text, double keep) {
        const double height = Mm(9);
        if (!Room(height + keep)) {
            Down(Mm(4));
        }
        Text(QRectF(Left, Y_, Width, Mm(7)), Sans(11, true), Accent, text);
        Line(Y_ + Mm(7.5), Rule);
        Down(height);
    }

    // A table, its header again at the top of each page it runs onto under continued.
    void Table(const QString& continued, const std::vector<TColumn>& columns,
               const std::vector<TRow>& rows) {
        Header(columns);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (Room(RowHeight)) {
                Text(QRectF(Left, Y_, Width, Mm(6)), Sans(9, true), Accent, continued);
                Down(Mm(7));
                Header(columns);
            }
            if (i % 2 == 1) {
                Fill(QRectF(Left, Y_, Width, RowHeight), Stripe);
            }
            double x = Left;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const TCell& cell = rows[i][c];
                Text(QRectF(x + Pad, Y_, columns[c].Width - 2 * Pad, RowHeight), Cell_, cell.Color,
                     cell.Text, columns[c].Align);
                x += columns[c].Width;
            }
            Down(RowHeight);
        }
        Line(Y_, Rule);
    }

    // The pages drawn on painter, each with its footer; false when a page could not begin.
    bool Draw(QPdfWriter& writer, QPainter& painter, const QString& file) {
        const int pages = static_cast<int>(Pages_.size());
        for (int page = 0; page < pages; ++page) {
            if (page > 0 && !writer.newPage()) {
                return false;
            }
            for (const TDraw& draw : Pages_[static_cast<std::size_t>(page)]) {
                draw(painter);
            }
            DrawFooter(painter, file, page + 1, pages);
        }
        return true;
    }

    static constexpr double RowHeight = Mm(6.2);
    static constexpr double HeaderHeight = Mm(7);
    static constexpr double Pad = Mm(1.8);

private:
    void Header(const std::vector<TColumn>& columns) {
        Room(HeaderHeight + RowHeight);
        Fill(QRectF(Left, Y_, Width, HeaderHeight), Accent);
        double x = Left;
        for (const TColumn& column : columns) {
            Text(QRectF(x + Pad, Y_, column.Width - 2 * Pad, HeaderHeight), Sans(8.5, true),
                 Qt::white, column.Title, column.Align);
            x += column.Width;
        }
        Down(HeaderHeight);
    }

    void DrawFooter(QPainter& painter, const QString& file, int page, int pages) const {
        painter.setPen(QPen(Rule, Mm(0.25)));
        painter.drawLine(QPointF(Left, FooterTop), QPointF(Right, FooterTop));
        const QFont font = Sans(7.5);
        painter.setFont(font);
        painter.setPen(Muted);
        const QRectF rect(Left, FooterTop + Mm(1.5), Width, Mm(5));
        const QString number = Msg::PageNumber(page, pages);
        const double numberWidth = Metrics(font).horizontalAdvance(number) + Mm(4);
        painter.drawText(QRectF(rect.left(), rect.top(), rect.width() - numberWidth, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         Metrics(font).elidedText(Msg::Footer(file), Qt::ElideMiddle,
                                                  rect.width() - numberWidth));
        painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, number);
    }

    QPaintDevice* Device_;
    QFont Sans_;
    QFont Mono_;
    QFont Cell_;
    double Y_ = Top;
    std::vector<std::vector<TDraw>> Pages_;
};

// The title, what the receipt is of, and where its facts come from.
void LayOutTitle(TLayout& layout, const TReceipt& receipt) {
    layout.Text(QRectF(Left, layout.Y(), Width, Mm(10)), layout.Sans(18, true), Ink, Msg::Title);
    layout.Down(Mm(10));
    layout.Text(QRectF(Left, layout.Y(), Width, Mm(5)), layout.Sans(8.5), Muted,
                Msg::MadeLine(Utc(receipt.Made), receipt.Version));
    layout.Down(Mm(6));
    layout.Line(layout.Y(), Accent, Mm(0.6));
    layout.Down(Mm(3));

    const QString span =
        receipt.From.isValid() ? Msg::SpanText(Utc(receipt.From), Utc(receipt.To)) : Msg::NoPress;
    const QString stations =
        receipt.Stations.isEmpty() ? Msg::None : receipt.Stations.join(QStringLiteral("、"));
    const std::pair<QString, QString> facts[] = {
        {Msg::OrdersFile, receipt.OrdersFile},
        {Msg::Stations, stations},
        {Msg::Span, span},
        {Msg::Source, receipt.Source},
    };
    const double keyWidth = Mm(22);
    for (const auto& [key, value] : facts) {
        layout.Text(QRectF(Left, layout.Y(), keyWidth, Mm(6)), layout.Sans(9), Muted, key);
        layout.Text(QRectF(Left + keyWidth, layout.Y(), Width - keyWidth, Mm(6)), layout.Sans(9),
                    Ink, value, Qt::AlignLeft, Qt::ElideMiddle);
        layout.Down(Mm(6));
    }
}

void LayOutOrders(TLayout& layout, const TReceipt& receipt) {
    layout.Heading(Msg::Orders, TLayout::HeaderHeight + TLayout::RowHeight);
    const std::vector<TColumn> columns{{Msg::OrderNumber, Mm(52)},
                                       {Msg::Customer, Mm(100)},
                                       {Msg::LockCount, Mm(22), Qt::AlignRight}};
    std::vector<TRow> rows;
    for (const TReceiptOrder& order : receipt.Orders) {
        rows.push_back({{order.Number}, {order.Customer}, {QString::number(order.Locks)}});
    }
    layout.Table(Msg::Continued(Msg::Orders), columns, rows);
}

void LayOutTotals(TLayout& layout, const TReceipt& receipt) {
    const double height = Mm(15);
    layout.Heading(Msg::Totals, height);
    const TReceiptTotals& totals = receipt.Totals;
    const std::pair<QString, int> cells[] = {
        {Msg::Listed, totals.Listed},
        {Msg::OutcomeLabel(TReceiptOutcome::Done), totals.Done},
        {Msg::Repeated, totals.Repeated},
        {Msg::OutcomeLabel(TReceiptOutcome::Failed), totals.Failed},
        {Msg::OutcomeLabel(TReceiptOutcome::Interrupted), totals.Interrupted},
        {Msg::OutcomeLabel(TReceiptOutcome::Missing), totals.Missing},
        {Msg::Unexpected, totals.Unexpected},
    };
    const double gap = Mm(2);
    const double width = (Width - gap * 6) / 7;
    double x = Left;
    const double y = layout.Y();
    for (const auto& [label, count] : cells) {
        layout.Fill(QRectF(x, y, width, height), Panel);
        layout.Text(QRectF(x + Mm(2), y + Mm(1.5), width - Mm(4), Mm(4.5)), layout.Sans(7.5), Muted,
                    label);
        layout.Text(QRectF(x + Mm(2), y + Mm(6.5), width - Mm(4), Mm(7.5)), layout.Sans(15, true),
                    Ink, QString::number(count));
        x += width + gap;
    }
    layout.Down(height);
}

// The columns of a lock table; the order's with listed locks only.
std::vector<TColumn> LockColumns(bool withOrder) {
    std::vector<TColumn> columns{{Msg::Row, Mm(11), Qt::AlignRight}, {Msg::Lock, Mm(21)}};
    if (withOrder) {
        columns.push_back({Msg::Order, Mm(26)});
    }
    columns.push_back({Msg::Outcome, withOrder ? Mm(34) : Mm(40)});
    columns.push_back({Msg::Time, withOrder ? Mm(33) : Mm(40)});
    columns.push_back({Msg::Station, withOrder ? Mm(32) : Mm(45)});
    columns.push_back({Msg::Sequence, Mm(17), Qt::AlignRight});
    return columns;
}

std::vector<TRow> LockRows(const std::vector<TReceiptLock>& locks, bool withOrder) {
    std::vector<TRow> rows;
    rows.reserve(locks.size());
    int number = 0;
    for (const TReceiptLock& lock : locks) {
        TRow row{{QString::number(++number), Muted}, {lock.LockNumber}};
        if (withOrder) {
            row.push_back({lock.Order});
        }
        row.push_back({Msg::WithDetail(Msg::OutcomeLabel(lock.Outcome), lock.Detail),
                       OutcomeInk(lock.Outcome)});
        row.push_back({Utc(lock.Time)});
        row.push_back({lock.Station});
        row.push_back({lock.Sequence > 0 ? QString::number(lock.Sequence) : QString()});
        rows.push_back(std::move(row));
    }
    return rows;
}

void LayOutLocks(TLayout& layout, const TReceipt& receipt) {
    layout.Heading(Msg::Locks, TLayout::HeaderHeight + TLayout::RowHeight);
    if (receipt.Locks.empty()) {
        layout.Paragraph(layout.Sans(9), Muted, Msg::NoLocks);
    } else {
        layout.Table(Msg::Continued(Msg::Locks), LockColumns(true), LockRows(receipt.Locks, true));
    }
    if (!receipt.Unexpected.empty()) {
        layout.Heading(Msg::UnexpectedLocks, TLayout::HeaderHeight + TLayout::RowHeight);
        layout.Table(Msg::Continued(Msg::UnexpectedLocks), LockColumns(false),
                     LockRows(receipt.Unexpected, false));
    }
}

void LayOutTips(TLayout& layout, const TReceipt& receipt) {
    const double line = Mm(5.2);
    const double block = line * 4 + Mm(3);
    layout.Heading(Msg::Chains, block);
    if (receipt.Tips.empty()) {
        layout.Paragraph(layout.Sans(9), Muted, Msg::NoTips);
    }
    const double labelWidth = Mm(44);
    for (const TReceiptStationTip& tip : receipt.Tips) {
        layout.Room(block);
        const double y = layout.Y();
        layout.Fill(QRectF(Left, y, Mm(0.8), line * 4), Accent);
        const double x = Left + Mm(3);
        const double w = Width - Mm(3);
        layout.Text(QRectF(x, y, w, line), layout.Sans(9, true), Ink,
                    Msg::TipHeading(tip.Host, tip.Station));
        layout.Text(QRectF(x, y + line, w, line), layout.Sans(8.5), Ink,
                    Msg::LastEntry(tip.Sequence));
        layout.Text(QRectF(x, y + line * 2, labelWidth, line), layout.Sans(8.5), Muted, Msg::Hash);
        layout.Text(QRectF(x + labelWidth, y + line * 2, w - labelWidth, line), layout.Mono(8), Ink,
                    tip.Hash);
        layout.Text(QRectF(x, y + line * 3, labelWidth, line), layout.Sans(8.5), Muted,
                    Msg::Command);
        layout.Fill(QRectF(x + labelWidth - Mm(1), y + line * 3 + Mm(0.4), w - labelWidth + Mm(1),
                           line - Mm(0.8)),
                    Panel);
        layout.Text(QRectF(x + labelWidth, y + line * 3, w - labelWidth, line), layout.Mono(8),
                    Accent, tip.VerifyCommand);
        layout.Down(block);
    }
    layout.Paragraph(layout.Sans(7.5), Muted, Msg::ChainsNote);
}

} // namespace

QStringList ReceiptFontFiles() {
    return {QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"),
            QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc")};
}

bool RenderReceiptPdf(const TReceipt& receipt, QByteArray& pdf, QString& problem) {
    const TFaces& faces = Faces();
    if (!faces.Problem.isEmpty()) {
        problem = faces.Problem;
        return false;
    }
    QBuffer buffer(&pdf);
    pdf.clear();
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(Resolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        writer.setTitle(Msg::Title);
        writer.setCreator(QStringLiteral("upsoftdog ") + receipt.Version);

        TLayout layout(&writer, faces);
        LayOutTitle(layout, receipt);
        LayOutOrders(layout, receipt);
        LayOutTotals(layout, receipt);
        LayOutLocks(layout, receipt);
        LayOutTips(layout, receipt);

        QPainter painter;
        if (!painter.begin(&writer)) {
            problem = Msg::NotWritten;
            return false;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        const bool drawn = layout.Draw(writer, painter, QFileInfo(receipt.OrdersFile).fileName());
        if (!painter.end() || !drawn) {
            problem = Msg::NotWritten;
            return false;
        }
    }
    buffer.close();
    return NameFontSubsets(pdf, problem);
}
