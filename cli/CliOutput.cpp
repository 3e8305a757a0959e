// upsoftdog's output: UTF-8 on standard output whatever the locale, flushed line by line.
#include "CliOutput.h"

#include "StopSignals.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

namespace {

void Write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// What an operator may type for yes.
bool IsYes(const QString& answer) {
    const QString word = answer.trimmed().toLower();
    return word == QStringLiteral("y") || word == QStringLiteral("yes") ||
           word == QStringLiteral("是");
}

} // namespace

void PrintOut(const QString& text) {
    Write(stdout, text.toUtf8() + '\n');
}

void PrintError(const QString& text) {
    Write(stderr, text.toUtf8() + '\n');
}

void PrintJson(const QJsonObject& object) {
    Write(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject ErrorObject(const QString& kind, const QString& message, int exitCode) {
    return {{QStringLiteral("error"), kind},
            {QStringLiteral("message"), message},
            {QStringLiteral("exit"), exitCode}};
}

bool InteractiveTerminal() {
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
}

void ShowProgress(const QString& text) {
    if (::isatty(STDERR_FILENO) != 1) {
        return;
    }
    // Back to the start of the line, and the rest of it cleared.
    Write(stderr, "\r\033[K" + text.toUtf8());
}

QString NotTheWantedLock(const std::string& found, const std::string& wanted) {
    return QStringLiteral("数字安全锁编号 %1 不是指定的 %2，没有处理")
        .arg(QString::fromStdString(found), QString::fromStdString(wanted));
}

TCliSink::TCliSink(bool json, std::optional<bool> finish, std::string wantedLock)
    : Json_(json), Finish_(finish), WantedLock_(std::move(wantedLock)) {}

void TCliSink::Line(const QString& text) {
    Lines_ << text;
    if (!Json_) {
        PrintOut(text);
    }
}

void TCliSink::CloseFailed(const std::string& text, const std::string& caption) {
    ++CloseFailures_;
    PrintError(QStringLiteral("upsoftdog: %1：%2")
                   .arg(QString::fromStdString(caption), QString::fromStdString(text)));
}

bool TCliSink::Ask(const QString& caption, const QString& question) {
    static_cast<void>(caption);
    if (Finish_) {
        return *Finish_;
    }
    // Writing changes the lock: without someone to answer, the answer is no.
    if (Json_ || !InteractiveTerminal()) {
        return false;
    }
    Write(stderr, (question + QStringLiteral("[y/N] ")).toUtf8());
    char answer[64];
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        Write(stderr, "\n");
        return false;
    }
    return IsYes(QString::fromLocal8Bit(answer));
}

void TCliSink::DriverOutcome(std::uint16_t, std::uint16_t) {}

bool TCliSink::WritesBegin(const std::string& lockNumber) {
    if (!WantedLock_.empty() && lockNumber != WantedLock_) {
        Line(NotTheWantedLock(lockNumber, WantedLock_));
        return false;
    }
    // Held until the lock's report is out; the runner releases it.
    StopSignals::Hold();
    Wrote_ = true;
    return true;
}
