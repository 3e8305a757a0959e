// Fuzz target: both commands of the program's window with every answer of the lock driver taken
// from the input: results, hardware identifiers and the lock's memory as the reads return it.
//
// Input: one byte that picks the command (low bit clear: the view, "信息查看"; set: the upgrade,
// "旧锁升级") and the operator's answer to the question whether to write the online-update
// settings (next bit clear: Yes; set: No), then the wiretap's answer bytes, one answer per driver
// call (Wiretap.h).
#include "AVelmCompanySoftDog.h"
#include "BoxAnswerer.h"
#include "CodePage936.h"
#include "ProgramTexts.h"
#include "TestLock.h"
#include "UpgradeSoftdog.h"
#include "Wiretap.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The upgrade writes six fields after its upgrade operation.
constexpr std::size_t UpgradeWrites = 6;

// A broken property is a finding like a crash: stop so that the input is kept.
void Require(bool property, const char* what) {
    if (!property) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

TDeploymentSettings Settings() {
    TDeploymentSettings settings;
    settings.Lock = testsupport::LockSettings();
    settings.ServerAddress = testsupport::ServerAddress;
    return settings;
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

// The memo of one view press: not upgraded, unreadable, or the lock's three values as the
// reads gave them.
void CheckView(const QStringList& memo, const std::vector<TTappedCall>& calls) {
    if (memo.size() == 2) {
        Require(memo[0] == texts::NotInsertedOrOld || memo[0] == texts::ReadFailed,
                "a view line that is not the program's");
        return;
    }
    Require(memo.size() == 4, "a view press printed neither one line nor three");
    std::uint32_t found = 0;
    std::map<std::uint16_t, const TTappedCall*> reads; // by offset: the last read there
    for (const TTappedCall& call : calls) {
        if (call.Operation == LOCKDRIVER_OP_FIND && call.Result == LOCKDRIVER_OK) {
            found = call.HardwareIdOut;
        } else if (call.Operation == LOCKDRIVER_OP_READ) {
            reads[call.Params[0]] = &call;
        }
    }
    Require(memo[0] == texts::NumberLabel +
                           QStringLiteral("%1").arg(found, 8, 16, QLatin1Char('0')).toUpper(),
            "the lock number is not the found lock's");
    const auto value = [&](const TCompanyField& field) {
        const auto read = reads.find(field.Offset);
        return read == reads.end() || read->second->Result != LOCKDRIVER_OK
                   ? std::optional<std::string>()
                   : std::optional<std::string>(FieldValue(read->second->Read));
    };
    const std::optional<std::string> category = value(CompanyFields::EnterpriseCategory);
    Require(memo[1] == texts::CategoryLabel + LockText(category.value_or("")),
            "the category is not the field's text");
    const std::optional<std::string> code = value(CompanyFields::EnterpriseCode);
    Require(memo[2].startsWith(texts::CodeLabel), "the code line has no label");
    const QString shown = memo[2].mid(texts::CodeLabel.size());
    // Decoded, the code is at most two DES blocks; else it is shown as stored.
    Require(code.value_or("").empty() ? shown.isEmpty()
                                      : shown == LockText(*code) || shown.size() <= 16,
            "the code is neither decoded nor the field's text");
    for (const QString& line : memo) {
        for (const QChar c : line) {
            Require(c.category() != QChar::Other_Control, "a control character on the memo");
        }
    }
}

// The memo of one upgrade press: its one outcome, the step named the first change that failed.
// On an upgraded lock the read of its service path decides: written, nothing to do; unreadable,
// the read failure; else the operator is asked, and Yes makes the upgrade's writes without the
// driver's upgrade. Answers whether the press had to ask.
bool CheckUpgrade(const QStringList& memo, const std::vector<TTappedCall>& calls,
                  bool answeredYes) {
    std::vector<std::uint16_t> changes; // results of the upgrade and the writes, in order
    bool upgradeRun = false;
    const TTappedCall* read = nullptr;
    for (const TTappedCall& call : calls) {
        if (call.Operation == LOCKDRIVER_OP_READ) {
            Require(read == nullptr && changes.empty(), "a read that is not the check's");
            Require(call.Params[0] == CompanyFields::ServicePath.Offset &&
                        call.Params[1] == CompanyFields::ServicePath.Size,
                    "the check reads another field than the service path");
            read = &call;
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
    const bool asked = read != nullptr && read->Result == LOCKDRIVER_OK &&
                       FieldValue(read->Read) != "CRMUpdateonline.asmx";
    Require(read == nullptr || !upgradeRun, "an upgraded lock upgraded again");
    Require(changes.empty() || upgradeRun || (asked && answeredYes),
            "writes without the upgrade or the operator's yes");
    if (memo.size() == 2) {
        if (asked) {
            Require(memo[0] == (answeredYes ? texts::OpenFailed : texts::SettingsNotWritten),
                    "the answer to the question is not what followed");
        } else if (read != nullptr) {
            Require(memo[0] == (read->Result == LOCKDRIVER_OK ? texts::NoUpgradeNeeded
                                                              : texts::ReadFailed),
                    "the service path's read is not what followed");
        } else {
            // The upgrade's open failed, or the check's open of an upgraded lock did.
            Require(memo[0] == texts::OpenFailed || memo[0] == texts::ReadFailed,
                    "an upgrade line that is not the program's");
        }
        Require(changes.empty(), "a lock changed without being opened for the upgrade");
        return asked;
    }
    Require(memo.size() == 3 && memo[0] == texts::Opened, "an upgrade that opened says otherwise");
    // Writes after an upgrade that was run before count from the driver's upgrade on.
    const std::size_t steps = changes.size() + (upgradeRun ? 0 : 1);
    Require(!changes.empty() && steps <= 1 + UpgradeWrites, "not the upgrade's changes");
    if (changes.back() == LOCKDRIVER_OK) {
        Require(steps == 1 + UpgradeWrites && memo[1] == texts::Upgraded,
                "all changes done, yet no success");
        return asked;
    }
    const int step = steps >= 4 ? 4 : static_cast<int>(steps);
    Require(memo[1] == texts::UpgradeFailed(step), "the failure names another step");
    return asked;
}

QApplication* App = nullptr;

// At exit, before the toolkit's own statics go: the application takes down what it set up (the
// font configuration among it), which would otherwise be reported as leaked.
void TearDown() {
    delete App;
}

} // namespace

// Qt's font fallback keeps the fontconfig match of each new character's fallback font for good
// (QFontEngineMultiFontConfig::getMatchPatternForFallback): random lock bytes make many, and
// LeakSanitizer, unwinding no further than fontconfig, would report each against the input.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The platform is chosen when the application object is made, so it is set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    App = new QApplication(*argc, *argv);
    std::atexit(TearDown);
    // The toolkit's caches fill with the first window, not with the first input.
    { const Tmain warmUp(Settings(), &TWiretap::Entry); }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool upgrade = (data[0] & 1) != 0;
    const bool answerYes = (data[0] & 2) == 0;
    TWiretap& tap = TWiretap::Instance();
    tap.Reset();
    tap.AnswerFrom(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    // Every box is answered so (the close-failure box, without that button, is dismissed).
    TBoxAnswerer answerer(answerYes ? QMessageBox::Yes : QMessageBox::No);

    QStringList memo;
    {
        Tmain window(Settings(), &TWiretap::Entry);
        (upgrade ? window.Btn_Upgrade : window.Btn_View)->click();
        memo = window.Memo->toPlainText().split(QLatin1Char('\n'));
    }
    QCoreApplication::processEvents();
    const std::vector<TTappedCall> calls = tap.Calls;
    const long balance = tap.HandleBalance();
    tap.Reset();

    Require(memo.size() >= 2 && memo.back() == texts::Separator &&
                memo.count(texts::Separator) == 1,
            "a press ends with anything but its one separator");
    bool failed = false;
    for (const QString& line : memo) {
        Require(!(failed && texts::IsSuccessLine(line)), "success after a failure");
        failed = failed || texts::IsFailureLine(line);
    }
    std::size_t questions = 0;
    std::vector<TSeenBox> errorBoxes;
    for (const TSeenBox& box : answerer.Seen) {
        if (box.Name == QStringLiteral("ResumeUpgradeBox")) {
            ++questions;
        } else {
            errorBoxes.push_back(box);
        }
    }
    if (upgrade) {
        Require(questions == (CheckUpgrade(memo, calls, answerYes) ? 1u : 0u),
                "the question not asked exactly when the settings are missing");
    } else {
        Require(questions == 0, "the view asked a question");
        CheckView(memo, calls);
        for (const TTappedCall& call : calls) {
            Require(call.Operation != LOCKDRIVER_OP_WRITE &&
                        call.Operation != LOCKDRIVER_OP_UPGRADE,
                    "the view changed the lock");
        }
    }

    // A box for every failed close, but the last one of a handle that never closed, which its
    // lock handle makes alone when it is freed.
    std::size_t failedCloses = 0;
    for (const TTappedCall& call : calls) {
        failedCloses += call.Operation == LOCKDRIVER_OP_CLOSE && call.Result != LOCKDRIVER_OK;
    }
    const std::size_t failedOnOpen = CheckHandles(calls, balance);
    Require(errorBoxes.size() == failedCloses - static_cast<std::size_t>(balance),
            "not one box for each failed close");
    Require(failedOnOpen == 3 * static_cast<std::size_t>(balance),
            "a handle left open without every close tried");
    for (const TSeenBox& box : errorBoxes) {
        Require(box.Text == texts::CloseFailedText && box.Caption == texts::CloseFailedCaption,
                "a box that is not the close failure");
    }
    return 0;
}
