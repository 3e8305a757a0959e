// Fuzz target: both commands, run by the lock commands directly (no window), with every answer
// of the lock driver taken from the input: results, hardware identifiers and the lock's memory
// as the reads return it. The input's format is in LockMemoryPress.h.
#include "CodePage936.h"
#include "LockMemoryPress.h"
#include "ProgramTexts.h"

#include <cstddef>
#include <cstdint>

namespace {

// The line that ends a command with outcome, before its separator (a shown view ends with its
// code line, checked apart).
QString OutcomeLine(const TCommandResult& result) {
    switch (result.Outcome) {
    case TCommandOutcome::NotUpgraded:
        return texts::NotInsertedOrOld;
    case TCommandOutcome::OpenFailed:
        return texts::OpenFailed;
    case TCommandOutcome::ReadFailed:
        return texts::ReadFailed;
    case TCommandOutcome::Upgraded:
    case TCommandOutcome::Finished:
        return texts::Upgraded;
    case TCommandOutcome::FailedAtStep:
        return texts::UpgradeFailed(result.FailedStep);
    case TCommandOutcome::NothingToDo:
        return texts::NoUpgradeNeeded;
    case TCommandOutcome::LeftUnfinished:
        return texts::SettingsNotWritten;
    case TCommandOutcome::Shown:
    // Only a front end refuses, with a line of its own; this sink never does. Nor does it read
    // back.
    case TCommandOutcome::Refused:
    case TCommandOutcome::Mismatch:
        break;
    }
    return {};
}

// The lock number of a hardware identifier: 8 upper-case hexadecimal digits.
std::string Number(std::uint32_t id) {
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

// The result value tells what the lines tell, with the driver's last answer before the deciding
// connection closed, reported once.
void CheckResult(const TPressInput& input, const TPressRecord& record, const TCommandResult& result,
                 const TRecordingSink& sink) {
    const QStringList& lines = record.Lines;
    const qsizetype last = lines.size() - 2; // the line before the separator
    if (result.Outcome == TCommandOutcome::Shown) {
        Require(!input.Upgrade && lines.size() == 4, "shown, yet not the three lines");
        Require(lines[0] == texts::NumberLabel + QString::fromStdString(result.LockNumber) &&
                    lines[1] == texts::CategoryLabel + LockText(result.Category) &&
                    lines[2] == texts::CodeLabel + LockText(result.Code),
                "the result's fields are not the lines shown");
    } else {
        // The open failure after the question may be followed by the other lock's line.
        const bool otherLock = result.Outcome == TCommandOutcome::OpenFailed &&
                               lines[last] == texts::OtherLock &&
                               lines[last - 1] == texts::OpenFailed;
        Require(otherLock || lines[last] == OutcomeLine(result),
                "the outcome is not the last line");
        const bool viewOnly = result.Outcome == TCommandOutcome::NotUpgraded;
        const bool either = result.Outcome == TCommandOutcome::ReadFailed;
        Require(either || viewOnly != input.Upgrade, "an outcome of the other command");
    }
    Require((result.FailedStep != 0) == (result.Outcome == TCommandOutcome::FailedAtStep),
            "a failing step without the failure");
    const bool asked = !record.Questions.empty();
    Require(result.Outcome != TCommandOutcome::Finished || (asked && input.AnswerYes),
            "finished without the operator's yes");
    Require(result.Outcome != TCommandOutcome::Upgraded || !asked, "upgraded after asking");

    bool found = result.LockNumber.empty();
    std::uint16_t operation = 0;
    std::uint16_t answer = 0;
    for (const TTappedCall& call : record.Calls) {
        if (call.Operation == LOCKDRIVER_OP_FIND && call.Result == LOCKDRIVER_OK) {
            found = found || Number(call.HardwareIdOut) == result.LockNumber;
        }
        if (call.Operation != LOCKDRIVER_OP_CLOSE) {
            operation = call.Operation;
            answer = call.Result;
        }
    }
    Require(found, "a lock number no find gave");
    Require(result.LastOperation == operation && result.LastResult == answer,
            "the driver's outcome is not the last call before the closes");
    Require(sink.DriverOutcomes.size() == 1 &&
                sink.DriverOutcomes[0] == std::make_pair(operation, answer),
            "the driver's outcome not reported once");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<TPressInput> input = ParsePressInput(data, size);
    if (!input) {
        return 0;
    }
    TRecordingSink sink(input->AnswerYes);
    TPressRecord record;
    const TCommandResult result = PressCommands(*input, sink, record);
    CheckPress(*input, record);
    CheckResult(*input, record, result, sink);
    return 0;
}
