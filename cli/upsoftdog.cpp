// upsoftdog: the window's two commands on the command line, for people and for scripts.
#include "BoundedWork.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CliRun.h"
#include "ExitCodes.h"
#include "SecretProcess.h"
#include "StopSignals.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Before anything reads a secret: no core dump or other process of the user gets them.
    if (!KeepSecretsInProcess()) {
        std::fputs("upsoftdog: cannot make the process non-dumpable\n", stderr);
        return ExitCode::StartupError;
    }
    QCoreApplication::setApplicationName(QStringLiteral("upsoftdog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LOCKUTIL_PRODUCT_VERSION));
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    TCliOptions options;
    if (const TCliAnswer answer = ReadCliCommandLine(arguments, options); answer.ExitCode) {
        if (answer.Error && AsksForJson(arguments)) {
            PrintJson(
                ErrorObject(QStringLiteral("usage"), answer.Output.trimmed(), *answer.ExitCode));
        } else if (answer.Error) {
            PrintError(answer.Output.trimmed());
        } else {
            std::fputs(answer.Output.toUtf8().constData(), stdout);
        }
        return *answer.ExitCode;
    }
    StopSignals::Install();
    return EndProgram(RunCli(options));
}
