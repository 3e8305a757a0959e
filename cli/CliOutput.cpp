// upsoftdog's output: UTF-8 on standard output whatever the locale, each line written at once and
// checked.
#include "CliOutput.h"

#include "ExitCodes.h"
#include "StopSignals.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The output's messages, in one place.
namespace Msg {
QString OutputFailed(int error) {
    return QStringLiteral("upsoftdog: 无法写入标准输出：%1")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}
} // namespace Msg

// Standard output's first failure (an errno), 0 while it works; and whether it was closed when
// the program started.
int OutputError = 0;
bool OutputClosed = false;

void NoteOutputError(int error) {
    if (OutputError != 0) {
        return;
    }
    OutputError = error;
    WriteAll(STDERR_FILENO, Msg::OutputFailed(error).toUtf8() + '\n');
}

void WriteOut(const QByteArray& bytes) {
    if (OutputError != 0) {
        return;
    }
    if (OutputClosed) {
        NoteOutputError(EBADF);
        return;
    }
    if (const int error = WriteAll(STDOUT_FILENO, bytes); error != 0) {
        NoteOutputError(error);
    }
}

// Puts /dev/null (opened with flags) in place of the closed descriptor fd.
void HoldWithNull(int fd, int flags) {
    // The lowest free descriptor: fd itself when the ones below it are open.
    const int held = ::open("/dev/null", flags);
    if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
    }
}

// Standard error: nowhere to tell of its own failure.
void WriteErr(const QByteArray& bytes) {
    WriteAll(STDERR_FILENO, bytes);
}

// What an operator may type for yes.
bool IsYes(const QString& answer) {
    const QString word = answer.trimmed().toLower();
    return word == QStringLiteral("y") || word == QStringLiteral("yes") ||
           word == QStringLiteral("是");
}

} // namespace

int WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        data += written;
        left -= written;
    }
    return 0;
}

void HoldClosedStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        HoldWithNull(fd, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        OutputClosed = OutputClosed || fd == STDOUT_FILENO;
    }
}

void PrintOut(const QString& text) {
    WriteOut(text.toUtf8() + '\n');
}

void PrintBytes(const QByteArray& bytes) {
    WriteOut(bytes);
}

void PrintError(const QString& text) {
    WriteErr(text.toUtf8() + '\n');
}

void PrintJson(const QJsonObject& object) {
    WriteOut(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject ErrorObject(TJsonError kind, const QString& message, int exitCode) {
    return {{QStringLiteral("error"), QLatin1String(JsonErrorName(kind))},
            {QStringLiteral("message"), message},
            {QStringLiteral("exit"), exitCode}};
}

bool OutputFailed() {
    return OutputError != 0 || OutputClosed;
}

int EndOutput(int code) {
    if (OutputClosed) {
        NoteOutputError(EBADF);
    }
    // Whatever the program's stdio kept, then the descriptor itself: a file system may tell
    // only at the close that the lines did not go.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        NoteOutputError(errno != 0 ? errno : EIO);
    }
    if (OutputError == 0 && ::close(STDOUT_FILENO) != 0 && errno != EINTR) {
        NoteOutputError(errno);
    }
    // The descriptor stays taken until the process ends.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        HoldWithNull(STDOUT_FILENO, O_WRONLY);
    }
    return OutputError != 0 && code == ExitCode::Done ? ExitCode::OutputFailed : code;
}

bool InteractiveTerminal() {
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
}

bool OutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void ShowProgress(const QString& text) {
    if (::isatty(STDERR_FILENO) != 1) {
        return;
    }
    // Back to the start of the line, and the rest of it cleared.
    WriteErr("\r\033[K" + text.toUtf8());
}

TCliSink::TCliSink(bool json) : Json_(json) {}

void TCliSink::Line(const QString& text) {
    if (!Json_) {
        PrintOut(text);
    }
}

void TCliSink::CloseFailed(const std::string& text, const std::string& caption) {
    PrintError(QStringLiteral("upsoftdog: %1：%2")
                   .arg(QString::fromStdString(caption), QString::fromStdString(text)));
}

bool TCliSink::Ask(const QString& caption, const QString& question) {
    static_cast<void>(caption);
    // Writing changes the lock: without someone to answer, the answer is no.
    if (Json_ || !InteractiveTerminal()) {
        return false;
    }
    WriteErr((question + QStringLiteral("[y/N] ")).toUtf8());
    char answer[64];
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        WriteErr("\n");
        return false;
    }
    return IsYes(QString::fromLocal8Bit(answer));
}

void TCliSink::DriverOutcome(std::uint16_t, std::uint16_t) {}

bool TCliSink::WritesBegin(TLockCommand command, const std::string& lockNumber) {
    static_cast<void>(command);
    static_cast<void>(lockNumber);
    // Held until the lock's report is out; the runner releases it.
    StopSignals::Hold();
    Wrote_ = true;
    return true;
}
