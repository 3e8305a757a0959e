// The history's words to the operator, and which of them are told once per run.
#include "HistoryNotices.h"

#include "HistoryExport.h"
#include "ServerText.h"
#include "SettingsError.h"

namespace {

// The history's messages for the operator, in one place.
namespace Msg {
// Each message that tells a problem keeps the database client library's line of it last.
QString Refused(const QString& file, const QString& problem) {
    return AroundServerText(problem, [&file](const QString& own) {
        return QStringLiteral("历史记录无法写入（%1：%2），按设置不操作数字安全锁").arg(file, own);
    });
}
QString Failed(const QString& file, const QString& problem) {
    return AroundServerText(problem, [&file](const QString& own) {
        return QStringLiteral(
                   "历史记录无法写入：%1（%2）。操作照常进行，但没有记入历史。本次运行不再提示。")
            .arg(file, own);
    });
}
QString EndNotRecorded(const QString& file, const QString& problem, const QString& lock,
                       const QString& outcome) {
    return AroundServerText(problem, [&](const QString& own) {
        return QStringLiteral("历史记录无法写入（%1：%2）：锁 %3 这次操作的结果（%4）没有记入历史，"
                              "历史中它仍是开始时的记录。本程序在下次操作或列出历史时补记；"
                              "若本程序先退出，它会显示为中断，对该锁再按一次 旧锁升级 即可核实。")
            .arg(file, own, lock, outcome);
    });
}
QString EndRecorded(const QString& lock, const QString& outcome) {
    return QStringLiteral("锁 %1 此前没有记入的结果（%2）已补记入历史。").arg(lock, outcome);
}
// The same failure when the settings require the history: the press was refused.
QString FailedRefused(const QString& file, const QString& problem) {
    return AroundServerText(problem, [&file](const QString& own) {
        return QStringLiteral("历史记录无法写入：%1（%2）。按设置不操作数字安全锁，直到历史记录可以"
                              "写入。本次运行不再提示。")
            .arg(file, own);
    });
}
QString Unsent(qint64 count, qint64 days, const QString& server) {
    return QStringLiteral("有 %1 条历史记录只记在本机，已有 %2 天未能送到历史数据库（%3）。")
        .arg(count)
        .arg(days)
        .arg(server);
}
QString CentralUnusable(const QString& problem) {
    return AroundServerText(problem, [](const QString& own) {
        return QStringLiteral("%1。历史记录只记在本机。本次运行不再提示。").arg(own);
    });
}
// The problem says already that the records stay on this machine.
QString SendRefused(const QString& problem) {
    return AroundServerText(problem, [](const QString& own) {
        return QStringLiteral("%1。本次运行不再提示。").arg(own);
    });
}
} // namespace Msg

} // namespace

void THistoryNotices::Add(const QString& text) {
    AppendLine(Notice_, text);
}

// Only the wording is decided here: the flag makes the next Take choose the text that says presses
// are refused, but gives no message unless Failed was called too.
QString THistoryNotices::RefusalLine(const QString& problem) {
    Refused_ = true;
    return Msg::Refused(File_, problem);
}

void THistoryNotices::EndNotRecorded(const THistoryRecord& record, const QString& problem) {
    // This goes through the gathered text and not through Failed_, so the once-per-run limit does
    // not apply: two lost outcomes give two lines.
    Add(Msg::EndNotRecorded(File_, problem, ShownLock(record.LockNumber),
                            EscapedText(record.Outcome)));
}

void THistoryNotices::EndRecorded(const THistoryRecord& record) {
    Add(Msg::EndRecorded(ShownLock(record.LockNumber), EscapedText(record.Outcome)));
}

QString THistoryNotices::Take(const QString& problem, THistory* history, bool central,
                              int unsentDays, const QString& unusable) {
    QString message = std::exchange(Notice_, QString());
    if (Failed_ && !Told_) {
        Told_ = true;
        AppendLine(message, (Refused_ ? Msg::FailedRefused : Msg::Failed)(File_, problem));
    }
    Failed_ = false;
    Refused_ = false;
    if (central && history != nullptr) {
        if (const QString word = CentralWord(*history, unsentDays, unusable); !word.isEmpty()) {
            AppendLine(message, word);
        }
    }
    return message;
}

QString THistoryNotices::CentralWord(THistory& history, int unsentDays, const QString& unusable) {
    // Settings that can never reach the database are told at once, not days later.
    if (!CentralTold_) {
        CentralTold_ = true;
        if (const QString problem = history.CentralProblem(); !problem.isEmpty()) {
            return Msg::CentralUnusable(problem);
        }
    }
    // A database that cannot take the station's entries until its administrator acts.
    if (!UnusableTold_ && !unusable.isEmpty()) {
        UnusableTold_ = true;
        return Msg::SendRefused(unusable);
    }
    if (UnsentTold_) {
        return {};
    }
    // Asked after every press: the backlog is counted only once it is old enough to tell.
    QDateTime oldest;
    if (!history.OldestUnsent(oldest) || !oldest.isValid() ||
        oldest.secsTo(QDateTime::currentDateTimeUtc()) / 86400 < unsentDays) {
        return {};
    }
    qint64 count = 0;
    if (!history.Unsent(count, oldest) || count == 0 || !oldest.isValid()) {
        return {};
    }
    const qint64 days = oldest.secsTo(QDateTime::currentDateTimeUtc()) / 86400;
    if (days < unsentDays) {
        return {};
    }
    UnsentTold_ = true;
    return Msg::Unsent(count, days, history.Server());
}
