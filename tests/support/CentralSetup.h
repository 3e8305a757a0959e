// A central database of a test installed as the administrator installs it: `central init` run
// on it through the history library's own commands (never SQL of the test's), then the logins
// of stations and readers added, each answered as the lines a station's settings take.
#pragma once

#include "CentralAdminRequest.h"
#include "DeploymentSettings.h"
#include "PostgresServer.h"

#include <QString>

namespace testsupport {

// A login that add-station or add-reader made: what they printed, and its two values.
struct TCentralLogin {
    QString Lines;    // "[History]\nDatabase=...\nPassword=...\n", as printed
    QString Database; // the connection string (Database= or ReaderDatabase=)
    QString Password; // its password (Password= or ReaderPassword=)
};

// A login name no other call in this program has given: roles are the whole cluster's.
QString UniqueLoginName(const char* prefix);

// The administrator's commands on one database of server, run as its superuser.
class TCentralSetup {
public:
    // Runs `central init` on database; Ok() says whether it was done (a test failure if not).
    TCentralSetup(const TPostgresServer& server, QString database);

    bool Ok() const { return Ok_; }
    const QString& Database() const { return Database_; }
    // The superuser's connection string to the database.
    QString Administrator() const;

    // Runs one command as the administrator, as `upsoftdog central` runs it.
    TCentralAdminReport Run(TCentralVerb verb, const QString& name = {},
                            const QString& keyFile = {}) const;
    // add-station name (with the public key file keyFile, when given); a test failure when
    // refused.
    TCentralLogin AddStation(const QString& name, const QString& keyFile = {}) const;
    // add-reader name; a test failure when refused.
    TCentralLogin AddReader(const QString& name) const;

    // settings sending as station and listing as reader.
    static void Use(THistorySettings& settings, const TCentralLogin& station,
                    const TCentralLogin& reader);

private:
    const TPostgresServer& Server_;
    QString Database_;
    bool Ok_ = false;
};

} // namespace testsupport
