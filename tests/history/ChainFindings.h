// What a check of the stored chains finds, for the history tests: each station's first break,
// checked with the keys and the last entries the store itself knows.
#pragma once

#include "ChainCheck.h"
#include "HistoryRecord.h"

#include <gtest/gtest.h>

namespace historytest {

// The first break of each station's chain in entries, by station ("" for none), checked with
// the keys of known and extra.
inline std::map<QString, QString> ChainFindings(const std::vector<THistoryEntry>& entries,
                                                const TChainKnowledge& known,
                                                const std::vector<QByteArray>& extra = {}) {
    TKeyring keyring;
    std::vector<QByteArray> keys = known.Keys;
    keys.insert(keys.end(), extra.begin(), extra.end());
    for (const QByteArray& text : keys) {
        QString problem;
        const std::optional<TTrustedKey> key = ParseKeyText(text, problem);
        EXPECT_TRUE(key.has_value()) << problem.toStdString();
        if (key) {
            keyring.Add(*key);
        }
    }
    TChainContext context;
    for (const auto& [station, seq] : known.KnownLast) {
        context.KnownLast[station] = seq;
    }
    std::map<QString, QString> findings;
    for (const TChainReport& report : CheckChains(entries, keyring, context)) {
        findings[report.Station] =
            report.Break ? QStringLiteral("%1 %2").arg(report.Break->Kind).arg(report.Break->Seq)
                         : QString();
    }
    return findings;
}

// The kinds of entries, in their order.
inline QStringList Kinds(const std::vector<THistoryEntry>& entries) {
    QStringList kinds;
    for (const THistoryEntry& entry : entries) {
        kinds << entry.Kind;
    }
    return kinds;
}

// Whether every chain of entries holds, each station's break told when one does not.
inline ::testing::AssertionResult ChainsHold(const std::vector<THistoryEntry>& entries,
                                             const TChainKnowledge& known) {
    if (entries.empty()) {
        return ::testing::AssertionFailure() << "no entries";
    }
    for (const auto& [station, found] : ChainFindings(entries, known)) {
        if (!found.isEmpty()) {
            return ::testing::AssertionFailure()
                   << station.toStdString() << ": " << found.toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace historytest
