// Where the history goes by default, and the central database's word for a server that did not
// answer.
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
