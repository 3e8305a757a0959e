// Where the history goes by default, and the central database's words for a server that did not
// answer and for settings that name no reader.
#include "HistoryRecord.h"

#include <QDir>

QString DefaultHistoryFile() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(u'/')) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(state + QStringLiteral("/SecurityLock/history.sqlite"));
}

QString CentralNoReply(const QString& server, int seconds) {
    return QStringLiteral("历史数据库 %1 在 %2 秒内没有答复").arg(server).arg(seconds);
}

QString CentralNoReaderProblem() {
    // A station's own login may only hand over its entries: every station's takes a reader's.
    return QStringLiteral("部署设置中没有 [History] ReaderDatabase：读取中央历史记录需要读者帐户"
                          "（upsoftdog central add-reader），工作站自己的帐户只能送出条目。");
}
