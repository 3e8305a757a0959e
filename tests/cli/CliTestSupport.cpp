// Running upsoftdog as a process of its own, and reading what it printed and what it called.
#include "CliTestSupport.h"

#include "ToolRunner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace clitest {

namespace {
// The access words of the tests' settings, as the driver log shows them.
const QString CurrentWords = QStringLiteral("27448 1265 53929 29646");
const QString LegacyWords = QStringLiteral("24097 49374 8004 39431");

TRun Run(const QString& program, const QStringList& args, const QProcessEnvironment& extra,
         const QByteArray& input) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The command line's own texts follow the locale: English here whatever the tester's, unless
    // a test sets one.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        environment.remove(QLatin1String(variable));
    }
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.start(program, args);
    TRun run;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        process.kill();
        process.waitForFinished();
    }
    run.Exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

QStringList TRun::Lines() const {
    QStringList lines = Out.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

TRun RunProgram(QStringList args, const QProcessEnvironment& extra, const QByteArray& input) {
    // The administrator's central commands read no settings file, and refuse one.
    if (!args.contains(QStringLiteral("--settings")) &&
        (args.isEmpty() || args[0] != QLatin1String("central"))) {
        args << QStringLiteral("--settings") << Settings;
    }
    return Run(QStringLiteral(CLI_PROGRAM), args, extra, input);
}

TRun RunShell(const QString& script, const QProcessEnvironment& extra) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("UPSOFTDOG"), QStringLiteral(CLI_PROGRAM));
    environment.insert(QStringLiteral("SETTINGS"), Settings);
    environment.insert(extra);
    return Run(QStringLiteral("bash"), {QStringLiteral("-c"), script}, environment, {});
}

ToolLine Create(const std::string& name, const std::string& id, bool upgraded) {
    ToolLine line{"create", name, "--id", id, "--secrets", CLI_SETTINGS};
    if (upgraded) {
        line.push_back("--upgraded");
    }
    return line;
}
ToolLine SetCode(const std::string& name, const std::string& plain) {
    return {"set-code", name, plain, "--secrets", CLI_SETTINGS};
}
ToolLine SetCategory(const std::string& name, const std::string& utf8) {
    return {"set-category", name, utf8, "--secrets", CLI_SETTINGS};
}
ToolLine WriteText(const std::string& name, std::size_t offset, const std::string& text) {
    return {"write", name, std::to_string(offset), text, "--secrets", CLI_SETTINGS};
}
ToolLine Fault(const std::string& name, const std::string& kind, int nth, bool every) {
    ToolLine line{"fault", name, kind, std::to_string(nth), "INJECTED_FAULT"};
    if (every) {
        line.push_back("--every");
    }
    return line;
}

bool Prepare(const std::vector<ToolLine>& lines) {
    for (const ToolLine& line : lines) {
        std::string out;
        std::string err;
        if (testsupport::RunTool(line, &out, &err) != 0) {
            ADD_FAILURE() << "softlock " << line.front() << ": " << out << err;
            return false;
        }
    }
    return true;
}

const std::vector<testsupport::TExpectedWrite>& UpgradeWrites() {
    // The update server of the tests' settings.
    static const std::vector<testsupport::TExpectedWrite> writes =
        testsupport::ExpectedUpgradeWrites("172.16.254.99");
    return writes;
}

QString TapSettings(const std::filesystem::path& dir) {
    QFile fixture(Settings);
    EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(fixture.readAll());
    text.replace(QStringLiteral("Kind=softlock"),
                 QStringLiteral("Kind=library\nLibrary=%1\nEntryPoint=tapdriver_entry")
                     .arg(QStringLiteral(CLI_TAP_DRIVER)));
    const QString path = QString::fromStdString((dir / "tap.ini").string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

QString HistorySettings(const std::filesystem::path& dir, const QString& lines) {
    static int files = 0;
    QFile base(Settings);
    EXPECT_TRUE(base.open(QIODevice::ReadOnly));
    const QString file =
        QString::fromStdString((dir / ("history-" + std::to_string(++files) + ".ini")).string());
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(base.readAll() + "\n[History]\n" + lines.toUtf8() + "\n");
    return file;
}

QStringList TappedCalls(const QString& logFile) {
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList calls;
    static const QRegularExpression line(
        QStringLiteral("^(\\w+) (\\d+) (\\d+) (\\d+) (\\d+)(?: (.*))? -> \\d+$"));
    for (const QString& text : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch()) {
            continue;
        }
        const QString operation = match.captured(1);
        const QString words =
            QStringList{match.captured(2), match.captured(3), match.captured(4), match.captured(5)}
                .join(u' ');
        QString call = operation;
        if (operation == QStringLiteral("find") || operation == QStringLiteral("open")) {
            call += words == CurrentWords  ? QStringLiteral(" current")
                    : words == LegacyWords ? QStringLiteral(" legacy")
                                           : QStringLiteral(" other words");
        } else if (operation == QStringLiteral("read")) {
            call += QStringLiteral(" %1 %2").arg(match.captured(2), match.captured(3));
        } else if (operation == QStringLiteral("write")) {
            call += QStringLiteral(" %1 %2").arg(match.captured(2), match.captured(6));
        }
        calls << call;
    }
    return calls;
}

void ExpectReportShape(const QJsonObject& object, const QString& command) {
    QStringList keys{"command", "lock", "outcome", "step", "lines", "close_failures", "exit"};
    keys << (command == QStringLiteral("view") ? QStringList{"category", "code"}
                                               : QStringList{"verification"});
    // A press made for a work order: its order and customer.
    if (object.contains(QStringLiteral("order"))) {
        keys << "order"
             << "customer";
    }
    QStringList expectedKeys = keys;
    expectedKeys.sort();
    EXPECT_EQ(object.keys(), expectedKeys);
    EXPECT_EQ(object.value("command").toString(), command);
    EXPECT_TRUE(object.value("lock").isString() || object.value("lock").isNull());
    if (object.value("lock").isString()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$"))
                        .match(object.value("lock").toString())
                        .hasMatch());
    }
    EXPECT_TRUE(object.value("outcome").isString());
    EXPECT_TRUE(object.value("step").isDouble() || object.value("step").isNull());
    // A step only where an upgrade stopped at one; null, never 0, anywhere else.
    if (object.value("outcome").toString() == QStringLiteral("failed-at-step")) {
        EXPECT_GE(object.value("step").toInt(0), 1);
    } else {
        EXPECT_TRUE(object.value("step").isNull())
            << object.value("outcome").toString().toStdString();
    }
    EXPECT_TRUE(object.value("lines").isArray());
    for (const QJsonValue& line : object.value("lines").toArray()) {
        EXPECT_TRUE(line.isString());
    }
    EXPECT_TRUE(object.value("close_failures").isDouble());
    EXPECT_TRUE(object.value("exit").isDouble());
    for (const QString& key : keys.mid(7)) {
        EXPECT_TRUE(object.value(key).isString() || object.value(key).isNull())
            << key.toStdString();
    }
}

std::vector<QJsonObject> JsonObjects(const QStringList& lines) {
    std::vector<QJsonObject> objects;
    for (const QString& line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_TRUE(document.isObject())
            << line.toStdString() << ": " << error.errorString().toStdString();
        objects.push_back(document.object());
    }
    return objects;
}

std::vector<QJsonObject> JsonRecords(const QStringList& lines) {
    std::vector<QJsonObject> records = JsonObjects(lines);
    std::erase_if(records, [](const QJsonObject& object) {
        return object.contains(QStringLiteral("key")) || object.contains(QStringLiteral("entry"));
    });
    return records;
}

namespace {

// python3 with a script and arguments, within 30 s: whether it ended with 0, and its output and
// error.
bool RunPython(const char* script, const QStringList& args, QString& out, QString& error) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + args);
    const bool finished = python.waitForFinished(30000);
    out = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    error = QString::fromUtf8(python.readAllStandardError());
    return finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

} // namespace

QString Python(const char* script, const QStringList& args) {
    QString out;
    QString error;
    EXPECT_TRUE(RunPython(script, args, out, error)) << error.toStdString();
    return out;
}

bool PlantInterruptedUpgrade(const QString& historyFile) {
    QString out;
    QString error;
    const bool planted = RunPython(R"py(
import datetime, sqlite3, sys
now = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.000Z')
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO entry (station, seq, kind, at, signer, previous, hash, signature,"
           " record_id, started, command, user, host, version, lock_number, outcome,"
           " lines, pid, boot_id, process_start) VALUES ('elsewhere', 1, 'start', ?, '', '', '',"
           " '', 'cut-short', ?, 'upgrade', 'op', 'bench-2', '1.0', '0000000C', 'started', '[]',"
           " 999999, 'gone', 1)", (now, now))
db.commit()
)py",
                                   {historyFile}, out, error);
    EXPECT_TRUE(planted) << error.toStdString();
    return planted;
}

} // namespace clitest
