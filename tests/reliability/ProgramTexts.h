// The program's own memo and box texts, as an operator reads them, for the tests to compare.
#pragma once

#include <QString>
#include <QStringList>

namespace texts {

inline const QString Separator = QStringLiteral("------------------------------------");
inline const QString NotInsertedOrOld =
    QStringLiteral("没有插入数字安全锁或该数字安全锁是旧锁需要升级");
inline const QString ReadFailed = QStringLiteral("数字安全锁信息读取失败");
inline const QString NumberLabel = QStringLiteral("数字安全锁编号  ");
inline const QString CategoryLabel = QStringLiteral("企业类别        ");
inline const QString CodeLabel = QStringLiteral("企业编码        ");
inline const QString NoUpgradeNeeded =
    QStringLiteral("检测数字安全锁完成,该数字安全锁不需要升级，已经是最新的版本");
inline const QString OpenFailed = QStringLiteral("打开数字安全锁失败，请重新插入数字安全锁");
inline const QString Opened = QStringLiteral("打开数字安全锁成功");
inline const QString Upgraded = QStringLiteral("数字安全锁升级成功");
// "数字安全锁升级失败1" to "...4": the step of the upgrade that failed.
inline QString UpgradeFailed(int step) {
    return QStringLiteral("数字安全锁升级失败%1").arg(step);
}
inline const QString CloseFailedText = QStringLiteral("数字安全锁关闭失败");
inline const QString CloseFailedCaption = QStringLiteral("错误提示");

// Lines that report a failure; no line reporting success may come after one of them.
inline bool IsFailureLine(const QString& line) {
    return line == NotInsertedOrOld || line == ReadFailed || line == OpenFailed ||
           line.startsWith(QStringLiteral("数字安全锁升级失败"));
}

inline bool IsSuccessLine(const QString& line) {
    return line.contains(QStringLiteral("成功"));
}

} // namespace texts
