// The program's command line: help and version, Qt's own options passed on, the settings file and
// the skin switch, and a clear error with exit code 2 for anything else.
#include "CommandLine.h"
#include "AppVersion.h"
#include "OffscreenMain.h"

#include <QDir>
#include <QTest>

namespace {

// Builds an argument list as a program receives it, with the program name at index 0 and the
// options after it. The words are split at spaces and empty parts dropped, so "" gives a list of
// one, and an argument that itself contains a space can't be written this way.
QStringList Line(const QString& words) {
    return QStringList{QStringLiteral("UPSoftdog")} + words.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersionAnswerAndEnd_data() {
        QTest::addColumn<QString>("words");
        // An empty value here marks a row that expects the help text; any other value is the
        // complete expected output.
        QTest::addColumn<QString>("starts");
        QTest::newRow("--help") << "--help"
                                << "";
        QTest::newRow("-h") << "-h"
                            << "";
        QTest::newRow("-?") << "-?"
                            << "";
        // Help wins over an error: the same --bogus on its own is refused with exit code 2 in the
        // error rows below.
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
        // A set ExitCode means the program ends here, and 0 means it ends well. An unset one means
        // the run goes on, so the two cases must not be confused.
        QCOMPARE(answer.ExitCode, std::optional<int>(0));
        QVERIFY(!answer.Error);
        if (starts.isEmpty()) {
            for (const char* option : {"--help", "--version", "--settings", "--no-skin"}) {
                QVERIFY2(answer.Output.contains(QLatin1String(option)), option);
            }
            // Qt's options are accepted, not advertised as the program's own.
            QVERIFY(!answer.Output.contains(QLatin1String("platform ")));
        } else {
            // Compared whole, so nothing may follow the version's line end.
            QCOMPARE(answer.Output, starts);
        }
    }

    void optionsForTheRunAreTaken_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("noSkin");
        QTest::newRow("nothing") << ""
                                 << "" << false;
        // Covers options that take a value, a bare flag and a double dash. The values must be
        // consumed with their options, or "offscreen" and "Fusion" would be refused as stray
        // arguments.
        QTest::newRow("Qt's own options")
            << "-platform offscreen -style Fusion -reverse --display :9"
            << "" << false;
        QTest::newRow("absolute file") << "--settings /srv/station.ini"
                                       << "/srv/station.ini" << false;
        QTest::newRow("with =") << "--settings=/srv/a.ini --no-skin"
                                << "/srv/a.ini" << true;
        // A relative name is expected back as an absolute path: with /work as the current
        // directory, station.ini becomes /work/station.ini. The directory is read when the rows
        // are made, so it must not change before the row runs.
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
        // No exit code means the line was accepted. The parser's own message is printed if it was
        // not.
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
        // An empty value counts as a missing file; it does not fall back to a run without
        // --settings.
        QTest::newRow("settings with an empty file") << "--settings="
                                                     << "--settings";
        QTest::newRow("a flag with a value") << "--no-skin=yes"
                                             << "no-skin";
    }

    void anythingElseIsAClearErrorWithExitCodeTwo() {
        QFETCH(QString, words);
        QFETCH(QString, names);
        TProgramOptions options;
        const TCommandLineAnswer answer =
            ReadProgramCommandLine(Line(words), options, TLanguage::Chinese);
        QCOMPARE(answer.ExitCode, std::optional<int>(BadCommandLineExitCode));
        QVERIFY(answer.Error);
        QVERIFY2(answer.Output.startsWith(QLatin1String("UPSoftdog: ")), qPrintable(answer.Output));
        QVERIFY2(answer.Output.contains(names), qPrintable(answer.Output));
        QVERIFY2(answer.Output.endsWith(QStringLiteral("“UPSoftdog --help”查看可用的选项。\n")),
                 qPrintable(answer.Output));
    }

    void helpIsChineseOnlyUnderAChineseLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("zh_CN.UTF-8") << "zh_CN.UTF-8" << true;
        QTest::newRow("zh_TW") << "zh_TW" << true;
        QTest::newRow("zh") << "zh" << true;
        QTest::newRow("zh@pinyin") << "zh@pinyin" << true;
        QTest::newRow("en_US.UTF-8") << "en_US.UTF-8" << false;
        QTest::newRow("C") << "C" << false;
        QTest::newRow("C.UTF-8") << "C.UTF-8" << false;
        QTest::newRow("POSIX") << "POSIX" << false;
        QTest::newRow("de_DE") << "de_DE" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a language named zh-something") << "zhx_XX" << false;
    }

    void helpIsChineseOnlyUnderAChineseLocale() {
        QFETCH(QString, locale);
        QFETCH(bool, chinese);
        QCOMPARE(LanguageOfLocale(locale.toStdString()) == TLanguage::Chinese, chinese);
    }

    void englishHelpAndErrorsSayTheSame() {
        TProgramOptions options;
        const TCommandLineAnswer help =
            ReadProgramCommandLine(Line(QStringLiteral("--help")), options, TLanguage::English);
        QCOMPARE(help.ExitCode, std::optional<int>(0));
        for (const char* text : {"Show this help and exit.", "Show the version and exit.",
                                 "--settings <FILE>", "--no-skin", "Security Lock Upgrade"}) {
            QVERIFY2(help.Output.contains(QLatin1String(text)), text);
        }
        QVERIFY(!help.Output.contains(QStringLiteral("显示")));
        const TCommandLineAnswer error = ReadProgramCommandLine(Line(QStringLiteral("station.ini")),
                                                                options, TLanguage::English);
        QCOMPARE(error.ExitCode, std::optional<int>(BadCommandLineExitCode));
        QCOMPARE(error.Output, QStringLiteral("UPSoftdog: Unexpected argument 'station.ini'.\n"
                                              "Try 'UPSoftdog --help' for the options.\n"));
    }
};

int main(int argc, char* argv[]) {
    return RunOffscreen<CommandLineTest>(argc, argv);
}

#include "CommandLineTest.moc"
