// Where the history goes by default.
#include "HistoryRecord.h"

#include <QDir>

QString DefaultHistoryFile() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset, empty or relative value has no leading slash, so the directory under the home is
    // used.
    if (!state.startsWith(u'/')) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(state + QStringLiteral("/SecurityLock/history.sqlite"));
}
