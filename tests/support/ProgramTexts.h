// The program's own texts as an operator reads them: the tests' one copy, to compare against.
#pragma once

// The close-failure box's texts in UTF-8, for the tests of the lock layers, which have no Qt.
namespace texts::utf8 {
inline constexpr const char* CloseFailedText = "数字安全锁关闭失败";
inline constexpr const char* CloseFailedCaption = "错误提示";
} // namespace texts::utf8

#ifdef QT_CORE_LIB
#include <QString>
#include <QStringList>

namespace texts {

// The window.
inline const QString Caption = QStringLiteral("数字安全锁管理(V1.0)");
inline const QString UpgradeCaption = QStringLiteral("旧锁升级");
inline const QString ViewCaption = QStringLiteral("信息查看");
inline const QString Note =
    QStringLiteral("说明:旧锁升级以后,原来开通的数码识别仪将会关闭,需要重新申请开通");
// What assistive tools call the memo.
inline const QString MemoName = QStringLiteral("命令输出");

// The memo.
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
inline const QString SettingsNotWritten = QStringLiteral("该数字安全锁的在线升级设置没有写入");
// After the open failure when another lock was plugged in while the question was up.
inline const QString OtherLock = QStringLiteral("插入的数字安全锁不是刚才检查的那一把，没有写入");
// The refusals of a press made for work orders: a lock not listed, one plugged in after the
// look-up, one whose enterprise fields differ ("企业编码是“A”，不是工作单要求的“B”", joined by
// "；").
inline QString NotAListedLock(const QString& number) {
    return QStringLiteral("数字安全锁编号 %1 不在工作单中，没有处理").arg(number);
}
inline QString NotTheLookedUpLock(const QString& number) {
    return QStringLiteral("数字安全锁编号 %1 是查对工作单之后才插入的，没有处理").arg(number);
}
inline QString FieldIsNot(const QString& label, const QString& found, const QString& expected) {
    return QStringLiteral("%1是“%2”，不是工作单要求的“%3”").arg(label, found, expected);
}
inline QString FieldsDiffer(const QString& number, const QStringList& differences) {
    return QStringLiteral("数字安全锁编号 %1 的%2，没有处理")
        .arg(number, differences.join(QStringLiteral("；")));
}
// "数字安全锁升级失败1" to "...4": the step of the upgrade that failed.
inline QString UpgradeFailed(int step) {
    return QStringLiteral("数字安全锁升级失败%1").arg(step);
}

// The question on an upgraded lock without its online-update settings.
inline const QString UnfinishedCaption = QStringLiteral("升级未完成");
inline const QString WriteSettingsQuestion = QStringLiteral(
    "该数字安全锁已经升级，但没有写入在线升级设置（上次升级可能中断）。现在写入吗？");

// The close-failure box.
inline const QString CloseFailedText = QString::fromUtf8(utf8::CloseFailedText);
inline const QString CloseFailedCaption = QString::fromUtf8(utf8::CloseFailedCaption);

// The view command's three lines, with the values as the memo shows them.
inline QStringList InfoLines(const QString& number, const QString& category, const QString& code) {
    return {NumberLabel + number, CategoryLabel + category, CodeLabel + code};
}

// Lines that report a failure; no line reporting success may come after one of them.
inline bool IsFailureLine(const QString& line) {
    return line == NotInsertedOrOld || line == ReadFailed || line == OpenFailed ||
           line.startsWith(QStringLiteral("数字安全锁升级失败"));
}

// Lines that report a success.
inline bool IsSuccessLine(const QString& line) {
    return line.contains(QStringLiteral("成功"));
}

} // namespace texts
#endif
