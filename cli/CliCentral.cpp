// The central commands: the request handed to the history library, the password prompt, and the
// answer printed.
#include "CliCentral.h"

#include "CliOutput.h"
#include "ExitCodes.h"
#include "Station.h"
#include "StopSignals.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the prompt waits for the administrator to type the password.
constexpr int PromptSeconds = 300;

// The default case is what serves CentralInit, so a central command added to TCliCommand without a
// case here would run as Init.
TCentralVerb VerbOf(TCliCommand command) {
    switch (command) {
    case TCliCommand::CentralMaintain:
        return TCentralVerb::Maintain;
    case TCliCommand::CentralAddStation:
        return TCentralVerb::AddStation;
    case TCliCommand::CentralAddReader:
        return TCentralVerb::AddReader;
    case TCliCommand::CentralListStations:
        return TCentralVerb::ListStations;
    case TCliCommand::CentralRemoveStation:
        return TCentralVerb::RemoveStation;
    default:
        return TCentralVerb::Init;
    }
}

// The terminal's input with echo off while it lives, as it was again after.
class TQuietTerminal {
public:
    explicit TQuietTerminal(int fd) : Fd_(fd) {
        Quiet_ = ::tcgetattr(Fd_, &Before_) == 0;
        if (Quiet_) {
            termios quiet = Before_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH drops input typed but not yet read, so keys pressed before the prompt are
            // not taken for the password. If either call fails, Quiet_ ends false and the
            // destructor restores nothing.
            Quiet_ = ::tcsetattr(Fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~TQuietTerminal() {
        if (Quiet_) {
            ::tcsetattr(Fd_, TCSAFLUSH, &Before_);
        }
    }
    TQuietTerminal(const TQuietTerminal&) = delete;
    TQuietTerminal& operator=(const TQuietTerminal&) = delete;
    bool Quiet() const { return Quiet_; }

private:
    // Borrowed, not owned: AskPassword opens and closes it, and must keep it open until the
    // destructor has put the settings back. The inner block there sees to that order.
    int Fd_;
    termios Before_{};
    bool Quiet_ = false;
};

enum class TPrompt { Typed, NoTerminal, TimedOut, Stopped };

// Asks the password of user on the terminal, never echoed; a stop signal or the bound ends the
// wait, the terminal as it was.
TPrompt AskPassword(const QString& user, const QString& server, QString& password) {
    // /dev/tty reaches the terminal even when standard input or output is redirected, so the
    // prompt stays out of a redirected answer.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return TPrompt::NoTerminal;
    }
    // Stands unless a line is read or a stop signal comes: the loop then ended because the 300
    // seconds had passed.
    TPrompt result = TPrompt::TimedOut;
    QByteArray typed;
    {
        const TQuietTerminal quiet(fd);
        if (!quiet.Quiet()) {
            ::close(fd);
            return TPrompt::NoTerminal;
        }
        const QByteArray prompt =
            QStringLiteral("历史数据库 %1 用户 %2 的口令：").arg(server, user).toUtf8();
        [[maybe_unused]] const ssize_t shown =
            ::write(fd, prompt.constData(), static_cast<size_t>(prompt.size()));
        StopSignals::Hold();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < PromptSeconds * 1000 && !StopSignals::Pending()) {
            pollfd wait{fd, POLLIN, 0};
            // Slices of 200 ms let the loop look at the clock and at Pending about five times a
            // second while nothing is typed. Only ECHO was cleared, so a terminal in its usual
            // line mode hands the bytes over after Enter, with Backspace already applied.
            if (::poll(&wait, 1, 200) <= 0) {
                continue;
            }
            char c = 0;
            // End of input or a read error closes the line as Enter does.
            if (::read(fd, &c, 1) != 1 || c == '\n' || c == '\r') {
                result = TPrompt::Typed;
                break;
            }
            typed += c;
        }
        // Comes after the loop, so a stop signal wins even over a line already typed.
        if (StopSignals::Release()) {
            result = TPrompt::Stopped;
        }
        [[maybe_unused]] const ssize_t ended = ::write(fd, "\n", 1);
    }
    ::close(fd);
    // Decoded once whole, because the bytes come one at a time and a UTF-8 character may take
    // several.
    password = QString::fromUtf8(typed);
    typed.fill('\0');
    return result;
}

// Gives the code back so that callers can return the call itself. In JSON, Usage alone is a usage
// error; any other code is a history error.
int Failed(const QString& problem, int code, bool json) {
    json ? PrintJson(ErrorObject(code == ExitCode::Usage ? TJsonError::Usage : TJsonError::History,
                                 problem, code))
         : PrintError(problem);
    return code;
}

} // namespace

int RunCentral(const TCliOptions& options) {
    QString problem;
    const TCentralAdminRun run = LoadCentralAdmin(problem);
    if (run == nullptr) {
        return Failed(problem, ExitCode::StartupError, options.Json);
    }
    TCentralAdminRequest request;
    request.Verb = VerbOf(options.Command);
    request.Database = options.Database;
    request.Name = options.LoginName;
    request.KeyFile = options.StationKeyFile;
    request.Certificate = options.Certificate;
    request.Json = options.Json;
    TCentralAdminReport report;
    run(&request, &report);
    // The first run carries no password. Only NeedsPassword brings the prompt, and a typed line
    // the second and last run of the same request.
    if (report.Result == TCentralAdminReport::TResult::NeedsPassword) {
        switch (AskPassword(report.User, report.Server, request.Password)) {
        case TPrompt::Typed:
            run(&request, &report);
            break;
        case TPrompt::Stopped:
            return ExitCode::Stopped;
        case TPrompt::NoTerminal:
        case TPrompt::TimedOut:
            break;
        }
        request.Password.fill(u'\0');
    }
    // Judges the last run made: without a typed password that is still the first one's
    // NeedsPassword.
    switch (report.Result) {
    case TCentralAdminReport::TResult::Done:
        PrintBytes(report.Output);
        return ExitCode::Done;
    case TCentralAdminReport::TResult::BadInput:
        return Failed(report.Problem, ExitCode::Usage, options.Json);
    case TCentralAdminReport::TResult::NeedsPassword:
        return Failed(
            QStringLiteral("历史数据库要求口令，但 ~/.pgpass、服务文件和 PGPASSWORD 都没有给出，"
                           "也没有可以提示输入的终端"),
            ExitCode::StartupError, options.Json);
    case TCentralAdminReport::TResult::Failed:
        break;
    }
    return Failed(report.Problem, ExitCode::StartupError, options.Json);
}
