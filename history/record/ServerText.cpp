// The database client library's words on their own line.
#include "ServerText.h"

namespace {

// What starts the library's line.
const QString Mark = QStringLiteral("\nlibpq（PostgreSQL 客户端库）：");

} // namespace

QString WithServerText(const QString& message, const QString& serverText) {
    const QString text = serverText.trimmed();
    return text.isEmpty() ? message : message + Mark + text;
}

QString AroundServerText(const QString& problem,
                         const std::function<QString(const QString&)>& wrap) {
    const qsizetype mark = problem.indexOf(Mark);
    return mark < 0 ? wrap(problem) : wrap(problem.left(mark)) + problem.mid(mark);
}
