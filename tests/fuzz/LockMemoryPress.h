// One press of a lock-memory fuzz input and what must hold for it, whoever makes the press: the
// lock commands directly, or the window's button.
//
// Input: one byte that picks the command (low bit clear: the view, "信息查看"; set: the upgrade,
// "旧锁升级") and the operator's answer to the question whether to write the online-update
// settings (next bit clear: Yes; set: No), then the wiretap's answer bytes, one answer per driver
// call (Wiretap.h).
#pragma once

#include "DeploymentSettings.h"
#include "LockCommands.h"
#include "RecordingSink.h"
#include "Wiretap.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What an input asks for.
struct TPressInput {
    bool Upgrade = false;
    bool AnswerYes = true;
    std::string Answers; // the wiretap's answer bytes
};

// The input of data, or nothing for an empty one.
std::optional<TPressInput> ParsePressInput(const std::uint8_t* data, std::size_t size);

// The deployment settings every press runs with.
const TDeploymentSettings& PressSettings();

// What a press showed and did.
struct TPressRecord {
    QStringList Lines;
    std::vector<std::pair<QString, QString>> Questions;  // caption, text
    std::vector<std::pair<QString, QString>> CloseBoxes; // text, caption
    std::vector<TTappedCall> Calls;
    long Balance = 0; // the handles the press left open at the entry point
};

// Runs press with the wiretap answering from the input's bytes; records the calls in record.
void RunOnWiretap(const TPressInput& input, TPressRecord& record,
                  const std::function<void()>& press);

// Presses the input's command on the lock commands directly, reporting to sink; record gets the
// calls and what the commands told.
TCommandResult PressCommands(const TPressInput& input, TRecordingSink& sink, TPressRecord& record);

// A broken property is a finding like a crash: stop so that the input is kept.
void Require(bool property, const char* what);

// Everything that must hold after any press: its lines against the driver's answers, the
// question, one box for each failed close, every handle closed.
void CheckPress(const TPressInput& input, const TPressRecord& record);
