// The program's command line: help and version, Qt's own options passed on, the settings file and
// the skin switch, and a clear error with exit code 2 for anything else.
#include "CommandLine.h"
#include "AppVersion.h"
#include "OffscreenMain.h"

#include <QDir>
#include <QTest>

namespace {

QStringList Line(const QString& words) {
    return QStringList{QStringLiteral("UPSoftdog")} + words.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersionAnswerAndEnd_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("starts");
        QTest::newRow("--help") << "--help"
                                << "";
        QTest::newRow("-h") << "-h"
                            << "";
        QTest::newRow("-?") << "-?"
                            << "";
        QTest::newRow("help beside an unknown option") << "--bogus --help"
                                                       << "";
        QTest::newRow("--version") << "--version"
                                   << "UPSoftdog " LOCKUTIL_PRODUCT_VERSION "\n";
        QTest::newRow("-v") << "-v"
                            << "UPSoftdog " LOCKUTIL_PRODUCT_VERSION "\n";
    }

    void helpAndVersionAnswerAndEnd() {
        QFETCH(QString, words);
        QFETCH(QString, starts);
        TProgramOptions options;
        const TCommandLineAnswer answer = ReadProgramCommandLine(Line(words), options);
        QCOMPARE(answer.ExitCode, std::optional<int>(0));
        QVERIFY(!answer.Error);
        if (starts.isEmpty()) {
            for (const char* option : {"--help", "--version", "--settings", "--no-skin"}) {
                QVERIFY2(answer.Output.contains(QLatin1String(option)), option);
            }
            // Qt's options are accepted, not advertised as the program's own.
            QVERIFY(!answer.Output.contains(QLatin1String("platform ")));
        } else {
            QCOMPARE(answer.Output, starts);
        }
    }

    void optionsForTheRunAreTaken_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("noSkin");
        QTest::newRow("nothing") << ""
                                 << "" << false;
        QTest::newRow("Qt's own options")
            << "-platform offscreen -style Fusion -reverse --display :9"
            << "" << false;
        QTest::newRow("absolute file") << "--settings /srv/station.ini"
                                       << "/srv/station.ini" << false;
        QTest::newRow("with =") << "--settings=/srv/a.ini --no-skin"
                                << "/srv/a.ini" << true;
        QTest::newRow("relative file")
            << "--settings station.ini" << QDir::current().absoluteFilePath("station.ini") << false;
        QTest::newRow("no skin") << "--no-skin"
                                 << "" << true;
    }

    void optionsForTheRunAreTaken() {
        QFETCH(QString, words);
        QFETCH(QString, settings);
        QFETCH(bool, noSkin);
        TProgramOptions options;
        const TCommandLineAnswer answer = ReadProgramCommandLine(Line(words), options);
        QVERIFY2(!answer.ExitCode, qPrintable(answer.Output));
        QCOMPARE(options.SettingsFile, settings);
        QCOMPARE(options.NoSkin, noSkin);
    }

    void anythingElseIsAClearErrorWithExitCodeTwo_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("names");
        QTest::newRow("unknown option") << "--bogus"
                                        << "bogus";
        QTest::newRow("unknown short option") << "-x"
                                              << "x";
        QTest::newRow("stray argument") << "station.ini"
                                        << "station.ini";
        QTest::newRow("settings without its file") << "--settings"
                                                   << "--settings";
        QTest::newRow("settings with an empty file") << "--settings="
                                                     << "--settings";
        QTest::newRow("a flag with a value") << "--no-skin=yes"
                                             << "no-skin";
    }

    void anythingElseIsAClearErrorWithExitCodeTwo() {
        QFETCH(QString, words);
        QFETCH(QString, names);
        TProgramOptions options;
        const TCommandLineAnswer answer = ReadProgramCommandLine(Line(words), options);
        QCOMPARE(answer.ExitCode, std::optional<int>(BadCommandLineExitCode));
        QVERIFY(answer.Error);
        QVERIFY2(answer.Output.startsWith(QLatin1String("UPSoftdog: ")), qPrintable(answer.Output));
        QVERIFY2(answer.Output.contains(names), qPrintable(answer.Output));
        QVERIFY2(answer.Output.endsWith(QStringLiteral("“UPSoftdog --help”查看可用的选项。\n")),
                 qPrintable(answer.Output));
    }
};

int main(int argc, char* argv[]) {
    return RunOffscreen<CommandLineTest>(argc, argv);
}

#include "CommandLineTest.moc"
