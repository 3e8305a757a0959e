// The history of a run, made on the first call that needs it and opened for each press.
#pragma once

#include "HistoryNotices.h"
#include "HistoryRecord.h"

#include <functional>
#include <memory>

// Makes the history of file, or answers null with problem filled.
using THistoryFactory =
    std::function<std::unique_ptr<THistory>(const QString& file, QString& problem)>;

// The run's one history and why it last failed.
class THistoryOpening {
public:
    THistoryOpening(QString file, THistoryFactory factory, THistoryNotices& notices)
        : File_(std::move(file)), Factory_(std::move(factory)), Notices_(notices) {}

    // Makes the history the first time (the factory loads it); false with Problem().
    bool Made();
    // Opens the history for a press; false with Problem(), told as the run's failure. What
    // the file says beyond a failure (a damaged file moved aside) is told either way.
    bool Open();
    // The history; null until made.
    THistory* History() const { return History_.get(); }
    // Why the history cannot be written or read, last.
    QString Problem() const { return Problem_; }
    // Notes problem as the last.
    void SetProblem(const QString& problem) { Problem_ = problem; }
    // Notes the history's own problem as the last, and the history's notice for the operator.
    void NoteProblem();
    // Tells the operator what the history says beyond a failure.
    void TellNotice();

private:
    QString File_;
    THistoryFactory Factory_;
    THistoryNotices& Notices_;
    std::unique_ptr<THistory> History_;
    QString Problem_;
};
