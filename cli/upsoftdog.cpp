// upsoftdog: the window's two commands on the command line, for people and for scripts.
#include "BoundedWork.h"
#include "CliApplication.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CliRun.h"
#include "ExitCodes.h"
#include "SecretProcess.h"
#include "SettingsFiles.h"
#include "StopSignals.h"

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
    // Before anything reads a secret: no core dump or other process of the user gets them.
    if (!KeepSecretsInProcess()) {
        std::fputs("upsoftdog: cannot make the process non-dumpable\n", stderr);
        return ExitCode::StartupError;
    }
    // A reader that has gone (upgrade | head -c1) makes a write fail, and the run goes on: the
    // lock's writes, its read-back and its record are not cut short.
    std::signal(SIGPIPE, SIG_IGN);
    HoldClosedStandardStreams();
    QCoreApplication::setApplicationName(QStringLiteral("upsoftdog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LOCKUTIL_PRODUCT_VERSION));
    // Ended early by history report alone, whose module renders in a Qt Gui application.
    const TCliApplication application(argc, argv);
    // The arguments as their bytes: a path that is not UTF-8 is used as given, not another one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << PathFromBytes(QByteArray(argv[i]));
    }
    TCliOptions options;
    if (const TCliAnswer answer = ReadCliCommandLine(arguments, options); answer.ExitCode) {
        if (answer.Error && answer.Json) {
            PrintJson(ErrorObject(TJsonError::Usage, answer.Output.trimmed(), *answer.ExitCode));
        } else if (answer.Error) {
            PrintError(answer.Output.trimmed());
        } else {
            PrintBytes(answer.Output.toUtf8());
        }
        return EndOutput(*answer.ExitCode);
    }
    StopSignals::Install();
    return EndProgram(EndOutput(RunCli(options)));
}
