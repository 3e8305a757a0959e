// The tests' central databases, installed and given logins by the administrator's commands.
#include "CentralSetup.h"

#include "CentralAdmin.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>

namespace testsupport {

namespace {

// The value of key in the lines add-station or add-reader printed; empty when none.
QString Value(const QString& lines, const QString& key) {
    for (const QString& line : lines.split(u'\n')) {
        if (line.startsWith(key + u'=')) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

} // namespace

QString UniqueLoginName(const char* prefix) {
    static std::atomic<int> serial{0};
    return QStringLiteral("%1_%2").arg(QLatin1String(prefix)).arg(++serial);
}

TCentralSetup::TCentralSetup(const TPostgresServer& server, QString database)
    : Server_(server), Database_(std::move(database)) {
    const TCentralAdminReport report = Run(TCentralVerb::Init);
    Ok_ = report.Result == TCentralAdminReport::TResult::Done;
    EXPECT_TRUE(Ok_) << "central init: " << report.Problem.toStdString();
}

QString TCentralSetup::Administrator() const {
    return Server_.Connection(TPostgresServer::User, Database_);
}

TCentralAdminReport TCentralSetup::Run(TCentralVerb verb, const QString& name,
                                       const QString& keyFile) const {
    TCentralAdminRequest request;
    request.Verb = verb;
    request.Database = Administrator();
    request.Name = name;
    request.KeyFile = keyFile;
    return RunCentralAdmin(request);
}

TCentralLogin TCentralSetup::AddStation(const QString& name, const QString& keyFile) const {
    const TCentralAdminReport report = Run(TCentralVerb::AddStation, name, keyFile);
    EXPECT_EQ(report.Result, TCentralAdminReport::TResult::Done)
        << "add-station " << name.toStdString() << ": " << report.Problem.toStdString();
    TCentralLogin login;
    login.Lines = QString::fromUtf8(report.Output);
    login.Database = Value(login.Lines, QStringLiteral("Database"));
    login.Password = Value(login.Lines, QStringLiteral("Password"));
    return login;
}

TCentralLogin TCentralSetup::AddReader(const QString& name) const {
    const TCentralAdminReport report = Run(TCentralVerb::AddReader, name);
    EXPECT_EQ(report.Result, TCentralAdminReport::TResult::Done)
        << "add-reader " << name.toStdString() << ": " << report.Problem.toStdString();
    TCentralLogin login;
    login.Lines = QString::fromUtf8(report.Output);
    login.Database = Value(login.Lines, QStringLiteral("ReaderDatabase"));
    login.Password = Value(login.Lines, QStringLiteral("ReaderPassword"));
    return login;
}

void TCentralSetup::Use(THistorySettings& settings, const TCentralLogin& station,
                        const TCentralLogin& reader) {
    settings.Database = station.Database;
    settings.Password = station.Password;
    settings.ReaderDatabase = reader.Database;
    settings.ReaderPassword = reader.Password;
}

} // namespace testsupport
