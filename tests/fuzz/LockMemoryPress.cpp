// The properties of one press on answers from fuzz input: lines, question, boxes and handles.
#include "LockMemoryPress.h"

#include "AVelmCompanySoftDog.h"
#include "CodePage936.h"
#include "ExpectedCalls.h"
#include "ProgramTexts.h"
#include "TestLock.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// The upgrade's writes as the tests state them.
const std::vector<testsupport::TExpectedWrite>& Writes() {
    static const auto writes = testsupport::ExpectedUpgradeWrites(testsupport::ServerAddress);
    return writes;
}

// Every handle the press opened got a close, none was used or closed once it had closed, and
// those whose every close failed are the handles the entry point still counts as open. Answers
// how many closes failed on handles that stayed open.
std::size_t CheckHandles(const std::vector<TTappedCall>& calls, long balance) {
    enum class State { Open, Closed };
    std::map<std::uint16_t, State> handles;
    std::map<std::uint16_t, std::size_t> failedCloses;
    for (const TTappedCall& call : calls) {
        if (call.Operation == LOCKDRIVER_OP_FIND) {
            continue;
        }
        if (call.Operation == LOCKDRIVER_OP_OPEN) {
            if (call.Result == LOCKDRIVER_OK) {
                Require(handles.emplace(call.HandleOut, State::Open).second,
                        "a handle given twice");
            }
            continue;
        }
        const auto handle = handles.find(call.HandleIn);
        Require(handle != handles.end() && handle->second == State::Open,
                "a call on a handle that is not open");
        if (call.Operation == LOCKDRIVER_OP_CLOSE) {
            if (call.Result == LOCKDRIVER_OK) {
                handle->second = State::Closed;
            } else {
                ++failedCloses[call.HandleIn];
            }
        }
    }
    long open = 0;
    std::size_t failedOnOpen = 0;
    for (const auto& [handle, state] : handles) {
        Require(state == State::Closed || failedCloses[handle] > 0, "a handle never closed");
        if (state == State::Open) {
            ++open;
            failedOnOpen += failedCloses[handle];
        }
    }
    Require(open == balance, "the entry point's handle balance disagrees with the calls");
    return failedOnOpen;
}

// The lines of one view press: not upgraded, unreadable, or the lock's three values as the
// reads gave them.
void CheckView(const QStringList& lines, const std::vector<TTappedCall>& calls) {
    for (const TTappedCall& call : calls) {
        Require(call.Operation != LOCKDRIVER_OP_WRITE && call.Operation != LOCKDRIVER_OP_UPGRADE,
                "the view changed the lock");
    }
    bool readFailed = false;
    for (const TTappedCall& call : calls) {
        readFailed =
            readFailed || (call.Operation == LOCKDRIVER_OP_READ && call.Result != LOCKDRIVER_OK);
    }
    if (lines.size() == 2) {
        Require(lines[0] == texts::NotInsertedOrOld || lines[0] == texts::ReadFailed,
                "a view line that is not the program's");
        Require(!readFailed || lines[0] == texts::ReadFailed, "a failed read not said so");
        return;
    }
    Require(lines.size() == 4, "a view press printed neither one line nor three");
    Require(!readFailed, "values shown although a read failed");
    std::uint32_t found = 0;
    std::map<std::uint16_t, const TTappedCall*> reads; // by offset: the last read there
    for (const TTappedCall& call : calls) {
        if (call.Operation == LOCKDRIVER_OP_FIND && call.Result == LOCKDRIVER_OK) {
            found = call.HardwareIdOut;
        } else if (call.Operation == LOCKDRIVER_OP_READ) {
            reads[call.Params[0]] = &call;
        }
    }
    Require(lines[0] == texts::NumberLabel +
                            QStringLiteral("%1").arg(found, 8, 16, QLatin1Char('0')).toUpper(),
            "the lock number is not the found lock's");
    const auto value = [&](const TCompanyField& field) {
        const auto read = reads.find(field.Offset);
        return read == reads.end() || read->second->Result != LOCKDRIVER_OK
                   ? std::optional<std::string>()
                   : std::optional<std::string>(FieldValue(read->second->Read));
    };
    const std::optional<std::string> category = value(CompanyFields::EnterpriseCategory);
    Require(lines[1] == texts::CategoryLabel + LockText(category.value_or("")),
            "the category is not the field's text");
    const std::optional<std::string> code = value(CompanyFields::EnterpriseCode);
    Require(lines[2].startsWith(texts::CodeLabel), "the code line has no label");
    const QString shown = lines[2].mid(texts::CodeLabel.size());
    // Decoded, the code is at most two DES blocks; else it is shown as stored.
    Require(code.value_or("").empty() ? shown.isEmpty()
                                      : shown == LockText(*code) || shown.size() <= 16,
            "the code is neither decoded nor the field's text");
    for (const QString& line : lines) {
        for (const QChar c : line) {
            Require(c.category() != QChar::Other_Control, "a control character on the memo");
        }
    }
}

// The failure line's number when the nth change (from 1: the driver's upgrade, then the writes)
// fails.
int FailureNumber(std::size_t change) {
    return change == 1 ? testsupport::DriverUpgradeFailureNumber
                       : Writes().at(change - 2).FailureNumber;
}

// The lines of one upgrade press: its one outcome, the step named the first change that failed.
// On an upgraded lock the reads of its online-update settings decide: all held, nothing to do;
// one unreadable, the read failure; else the operator is asked, and Yes makes the upgrade's
// writes without the driver's upgrade. Answers whether the press had to ask.
bool CheckUpgrade(const QStringList& lines, const std::vector<TTappedCall>& calls,
                  bool answeredYes) {
    const std::vector<testsupport::TExpectedRead> expected = testsupport::ExpectedSettingsReads();
    std::vector<std::uint16_t> changes; // results of the upgrade and the writes, in order
    bool upgradeRun = false;
    std::size_t reads = 0;
    bool readFailed = false;
    bool allHeld = true;
    std::uint32_t found = 0;   // the lock the last successful find gave
    std::uint32_t checked = 0; // the lock whose settings were read
    for (const TTappedCall& call : calls) {
        if (call.Operation == LOCKDRIVER_OP_FIND && call.Result == LOCKDRIVER_OK) {
            found = call.HardwareIdOut;
        }
        if (call.Operation == LOCKDRIVER_OP_WRITE && !upgradeRun) {
            Require(found == checked, "the settings written to another lock than asked about");
        }
        if (call.Operation == LOCKDRIVER_OP_READ) {
            Require(changes.empty() && !readFailed && reads < expected.size(),
                    "a read that is not the check's");
            Require(call.Params[0] == expected[reads].Offset &&
                        call.Params[1] == expected[reads].Size,
                    "the check reads another field than its next");
            checked = found;
            readFailed = call.Result != LOCKDRIVER_OK;
            allHeld = allHeld && !readFailed && expected[reads].Holds(FieldValue(call.Read));
            ++reads;
        }
        if (call.Operation == LOCKDRIVER_OP_UPGRADE || call.Operation == LOCKDRIVER_OP_WRITE) {
            if (changes.empty()) {
                upgradeRun = call.Operation == LOCKDRIVER_OP_UPGRADE;
            } else {
                Require(call.Operation == LOCKDRIVER_OP_WRITE, "the upgrade does not come first");
            }
            Require(changes.empty() || changes.back() == LOCKDRIVER_OK, "a change after a failure");
            changes.push_back(call.Result);
        }
    }
    Require(reads == 0 || readFailed || reads == expected.size(),
            "the check stopped before reading every field");
    const bool asked = reads != 0 && !readFailed && !allHeld;
    Require(reads == 0 || !upgradeRun, "an upgraded lock upgraded again");
    Require(changes.empty() || upgradeRun || (asked && answeredYes),
            "writes without the upgrade or the operator's yes");
    if (lines.size() == 2) {
        if (asked) {
            Require(lines[0] == (answeredYes ? texts::OpenFailed : texts::SettingsNotWritten),
                    "the answer to the question is not what followed");
        } else if (reads != 0) {
            Require(lines[0] == (readFailed ? texts::ReadFailed : texts::NoUpgradeNeeded),
                    "the settings' reads are not what followed");
        } else {
            // The upgrade's open failed, or the check's open of an upgraded lock did.
            Require(lines[0] == texts::OpenFailed || lines[0] == texts::ReadFailed,
                    "an upgrade line that is not the program's");
        }
        Require(changes.empty(), "a lock changed without being opened for the upgrade");
        return asked;
    }
    if (asked && answeredYes && lines.size() == 3 && lines[0] == texts::OpenFailed) {
        Require(lines[1] == texts::OtherLock && changes.empty(),
                "another lock after the question, yet not said so or written");
        return asked;
    }
    Require(lines.size() == 3 && lines[0] == texts::Opened,
            "an upgrade that opened says otherwise");
    // Writes after an upgrade that was run before count from the driver's upgrade on.
    const std::size_t steps = changes.size() + (upgradeRun ? 0 : 1);
    Require(!changes.empty() && steps <= 1 + Writes().size(), "not the upgrade's changes");
    if (changes.back() == LOCKDRIVER_OK) {
        Require(steps == 1 + Writes().size() && lines[1] == texts::Upgraded,
                "all changes done, yet no success");
        return asked;
    }
    Require(lines[1] == texts::UpgradeFailed(FailureNumber(steps)),
            "the failure names another step");
    return asked;
}

} // namespace

std::optional<TPressInput> ParsePressInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return std::nullopt;
    }
    TPressInput input;
    input.Upgrade = (data[0] & 1) != 0;
    input.AnswerYes = (data[0] & 2) == 0;
    input.Answers.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    return input;
}

const TDeploymentSettings& PressSettings() {
    static const TDeploymentSettings settings = [] {
        TDeploymentSettings s;
        s.Lock = testsupport::LockSettings();
        s.ServerAddress = testsupport::ServerAddress;
        return s;
    }();
    return settings;
}

void RunOnWiretap(const TPressInput& input, TPressRecord& record,
                  const std::function<void()>& press) {
    TWiretap& tap = TWiretap::Instance();
    tap.Reset();
    tap.AnswerFrom(input.Answers);
    press();
    record.Calls = tap.Calls;
    record.Balance = tap.HandleBalance();
    tap.Reset();
}

TCommandResult PressCommands(const TPressInput& input, TRecordingSink& sink, TPressRecord& record) {
    TCommandResult result;
    RunOnWiretap(input, record, [&] {
        TLockCommands commands(&TWiretap::Entry, PressSettings(), sink);
        result = input.Upgrade ? commands.Upgrade() : commands.View();
    });
    record.Lines = sink.Lines;
    record.Questions = sink.Questions;
    for (const auto& [text, caption] : sink.CloseFailures) {
        record.CloseBoxes.emplace_back(QString::fromStdString(text),
                                       QString::fromStdString(caption));
    }
    return result;
}

void Require(bool property, const char* what) {
    if (!property) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void CheckPress(const TPressInput& input, const TPressRecord& record) {
    const QStringList& lines = record.Lines;
    Require(lines.size() >= 2 && lines.back() == texts::Separator &&
                lines.count(texts::Separator) == 1,
            "a press ends with anything but its one separator");
    bool failed = false;
    for (const QString& line : lines) {
        Require(!(failed && texts::IsSuccessLine(line)), "success after a failure");
        failed = failed || texts::IsFailureLine(line);
    }
    for (const auto& [caption, text] : record.Questions) {
        Require(caption == texts::UnfinishedCaption && text == texts::WriteSettingsQuestion,
                "a question that is not the program's");
    }
    if (input.Upgrade) {
        Require(record.Questions.size() ==
                    (CheckUpgrade(lines, record.Calls, input.AnswerYes) ? 1u : 0u),
                "the question not asked exactly when the settings are missing");
    } else {
        Require(record.Questions.empty(), "the view asked a question");
        CheckView(lines, record.Calls);
    }

    // A box for every failed close, but the last one of a handle that never closed, which its
    // lock handle makes alone when it is freed.
    std::size_t failedCloses = 0;
    for (const TTappedCall& call : record.Calls) {
        failedCloses += call.Operation == LOCKDRIVER_OP_CLOSE && call.Result != LOCKDRIVER_OK;
    }
    const std::size_t failedOnOpen = CheckHandles(record.Calls, record.Balance);
    Require(record.CloseBoxes.size() == failedCloses - static_cast<std::size_t>(record.Balance),
            "not one box for each failed close");
    Require(failedOnOpen == 3 * static_cast<std::size_t>(record.Balance),
            "a handle left open without every close tried");
    for (const auto& [text, caption] : record.CloseBoxes) {
        Require(text == texts::CloseFailedText && caption == texts::CloseFailedCaption,
                "a box that is not the close failure");
    }
}
