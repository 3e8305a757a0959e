// What upsoftdog's tests share: running the real program, preparing locks with the softlock
// tool, the settings that put the logging test driver in front of the software lock.
#pragma once

#include "ExpectedCalls.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace clitest {

// The tests' deployment settings (the end-to-end tests' own), as the program reads them.
inline const QString Settings = QStringLiteral(CLI_SETTINGS);

// One run of upsoftdog: its exit code and what it printed (UTF-8).
struct TRun {
    int Exit = -1;
    QString Out;
    QString Err;
    // Standard output's lines, without the empty one after the last line break.
    QStringList Lines() const;
};

// Runs upsoftdog with args (and the settings file unless args name one or are a central
// command), the test's environment plus extra, and input on standard input.
TRun RunProgram(QStringList args, const QProcessEnvironment& extra = {},
                const QByteArray& input = {});

// Runs script with bash, the program in $UPSOFTDOG and the tests' settings in $SETTINGS, in the
// test's environment plus extra: for what a command line alone cannot give the program (a full
// or closed output, a pipe, a path that is not UTF-8).
TRun RunShell(const QString& script, const QProcessEnvironment& extra = {});

// The softlock tool's command lines that prepare a lock named name.
using ToolLine = std::vector<std::string>;
ToolLine Create(const std::string& name, const std::string& id, bool upgraded);
ToolLine SetCode(const std::string& name, const std::string& plain);
ToolLine SetCategory(const std::string& name, const std::string& utf8);
ToolLine WriteText(const std::string& name, std::size_t offset, const std::string& text);
ToolLine Fault(const std::string& name, const std::string& kind, int nth, bool every = false);
// Runs each line with the tool; false (with a test failure) when one fails.
bool Prepare(const std::vector<ToolLine>& lines);

// The upgrade's six writes for the tests' settings.
const std::vector<testsupport::TExpectedWrite>& UpgradeWrites();

// Writes a settings file under dir that loads the logging test driver, and answers its path.
QString TapSettings(const std::filesystem::path& dir);
// Writes the tests' settings with a [History] section of lines as a new file under dir, and
// answers its path.
QString HistorySettings(const std::filesystem::path& dir, const QString& lines);
// The test driver's log of calls, one per line, as "find current", "write 370 0$", ...
QStringList TappedCalls(const QString& logFile);

// Checks that object is a lock report of command: every key present with its type (with a work
// order, its order and customer too).
void ExpectReportShape(const QJsonObject& object, const QString& command);
// Parses each line as one JSON object; fails the test on anything else.
std::vector<QJsonObject> JsonObjects(const QStringList& lines);
// The record lines of history --json: its objects but the station's key line and the chain's
// own entry lines.
std::vector<QJsonObject> JsonRecords(const QStringList& lines);

// Runs python3 with a script and arguments; its standard output, trimmed. The test fails when it
// does not end with 0 within 30 s.
QString Python(const char* script, const QStringList& args);

// Puts in the history file a start entry of an upgrade of lock 0000000C whose program died
// after it (another station, boot and process): an interrupted upgrade. Whether python3 put it.
bool PlantInterruptedUpgrade(const QString& historyFile);

} // namespace clitest
