// What upsoftdog prints: the commands' lines (or one JSON object per lock), close failures on
// standard error, the terminal's question and progress line.
#pragma once

#include "CommandSink.h"
#include "JsonErrors.h"

#include <QJsonObject>
#include <QString>

#include <string>

// Writes every byte of bytes to fd, again where a signal cut a write short; the errno of the
// failure, or 0.
int WriteAll(int fd, const QByteArray& bytes);

// Standard input, output and error that are closed when the program starts are held by
// /dev/null, so that no file the program opens takes their place (and its lines); a closed
// standard output is an output error at the first write, or at the end. Call before anything
// opens a file.
void HoldClosedStandardStreams();

// Writes text and a line break to standard output in UTF-8, at once.
void PrintOut(const QString& text);
// Writes bytes to standard output as they are, at once.
void PrintBytes(const QByteArray& bytes);
// Writes text and a line break to standard error in UTF-8, at once.
void PrintError(const QString& text);
// Writes object on one line of standard output.
void PrintJson(const QJsonObject& object);
// A JSON error object: what failed, the message, the code.
QJsonObject ErrorObject(TJsonError kind, const QString& message, int exitCode);

// Whether a write to standard output failed (a full disk, a closed output, a pipe whose reader
// has gone). The first failure is said once on standard error; nothing more goes to standard
// output after it.
bool OutputFailed();
// Ends standard output (flushed and closed, both checked) and answers the run's exit code: code,
// or ExitCode::OutputFailed when the output failed and code says the run was done.
int EndOutput(int code);

// Whether standard input and standard error are a terminal (the question and the progress line
// need one).
bool InteractiveTerminal();
// Whether standard output is a terminal.
bool OutputIsTerminal();
// Shows, or with an empty text clears, the waiting line on a terminal's standard error.
void ShowProgress(const QString& text);

// The command line's side of one command on one lock: prints each line (not with JSON), reports
// close failures on standard error, asks the question on a terminal, and holds the stop signals
// from the first write to the end of the lock's report.
class TCliSink : public TCommandSink {
public:
    explicit TCliSink(bool json);

    void Line(const QString& text) override;
    void CloseFailed(const std::string& text, const std::string& caption) override;
    bool Ask(const QString& caption, const QString& question) override;
    void DriverOutcome(std::uint16_t operation, std::uint16_t result) override;
    bool WritesBegin(TLockCommand command, const std::string& lockNumber) override;

    // Whether the writes began (and so the stop signals are held).
    bool Wrote() const { return Wrote_; }

private:
    bool Json_;
    bool Wrote_ = false;
};
