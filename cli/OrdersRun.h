// A run made for work orders (--orders): the request each lock's press is made with, what
// became of each listed lock, the progress line and the summary at the end.
#pragma once

#include "LockReport.h"
#include "Orders.h"
#include "Press.h"

#include <QJsonObject>
#include <QString>

#include <set>
#include <string>
#include <vector>

class TOrdersRun {
public:
    // command: the command of the run (view or upgrade), which tells what makes a lock done.
    TOrdersRun(TOrders orders, TLockCommand command);

    // Makes request a press for the lock numbered number, the one that answered (empty: none
    // did), and for it alone: with its order, customer and enterprise fields, or refused when the
    // orders do not list it.
    void Prepare(TPressRequest& request, const std::string& number) const;
    // Notes what the press for the lock numbered number came to.
    void Note(const std::string& number, const TLockReport& report);
    // Whether every listed lock is done.
    bool AllDone() const;

    // The progress: of the listed locks, how many are done, failed, refused and left.
    QString Progress() const;
    // The same at the end of the run, with the locks refused as not listed.
    QString SummaryLine() const;
    // {"summary": {"orders", "done", "failed", "refused", "left", "unlisted"}}.
    QJsonObject Summary() const;

private:
    // What became of a listed lock in this run: nothing yet, done (it stays done), its last
    // press failed, or it was refused for its enterprise fields.
    enum class TState { Left, Done, Failed, Refused };
    qsizetype Count(TState state) const;

    TOrders Orders_;
    TLockCommand Command_;
    std::vector<TState> States_;
    std::set<std::string> Unlisted_; // the locks refused as not listed
};
