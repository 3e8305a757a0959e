// The lock-memory fuzz input pressed on the real window (offscreen): the window must show what
// the lock commands tell for the same driver answers, line for line and box for box, with the
// same driver calls. Replays the seeds as a test; a fuzz target of its own under libFuzzer.
#include "BoxAnswerer.h"
#include "LockMemoryPress.h"
#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QApplication* App = nullptr;

// At exit, before the toolkit's own statics go: the application takes down what it set up (the
// font configuration among it), which would otherwise be reported as leaked.
void TearDown() {
    delete App;
}

bool SameCall(const TTappedCall& a, const TTappedCall& b) {
    return a.Operation == b.Operation && a.Params == b.Params && a.Data == b.Data &&
           a.Result == b.Result && a.HandleIn == b.HandleIn && a.HandleOut == b.HandleOut;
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
    // The toolkit's caches fill with the first window, not with the first input.
    { const Tmain warmUp(PressSettings(), &TWiretap::Entry); }
    // After the window: exit handlers run in reverse, so the application goes before the
    // toolkit's own globals that the window made (the icon theme's loader among them), which
    // its clean-up still uses.
    std::atexit(TearDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<TPressInput> input = ParsePressInput(data, size);
    if (!input) {
        return 0;
    }
    TPressRecord shown;
    std::vector<TSeenBox> boxes;
    RunOnWiretap(*input, shown, [&] {
        // Every box is answered so (the close-failure box, without that button, is dismissed).
        TBoxAnswerer answerer(input->AnswerYes ? QMessageBox::Yes : QMessageBox::No);
        {
            Tmain window(PressSettings(), &TWiretap::Entry);
            (input->Upgrade ? window.Btn_Upgrade : window.Btn_View)->click();
            shown.Lines = window.Memo->toPlainText().split(QLatin1Char('\n'));
        }
        QCoreApplication::processEvents();
        boxes = answerer.Seen;
    });
    for (const TSeenBox& box : boxes) {
        if (box.Name == QStringLiteral("ResumeUpgradeBox")) {
            Require(box.Buttons == (QMessageBox::Yes | QMessageBox::No) &&
                        box.Default == QMessageBox::No,
                    "the question box is not a Yes/No box whose default is No");
            shown.Questions.emplace_back(box.Caption, box.Text);
        } else {
            Require(box.Name == QStringLiteral("ErrorBox"), "a box of another kind");
            shown.CloseBoxes.emplace_back(box.Text, box.Caption);
        }
    }
    CheckPress(*input, shown);

    TRecordingSink sink(input->AnswerYes);
    TPressRecord told;
    PressCommands(*input, sink, told);

    Require(shown.Lines == told.Lines, "the window printed other lines than the commands told");
    Require(shown.Questions == told.Questions, "the window asked otherwise than the commands");
    Require(shown.CloseBoxes == told.CloseBoxes,
            "the window showed other close failures than the commands told");
    Require(shown.Calls.size() == told.Calls.size() &&
                std::equal(shown.Calls.begin(), shown.Calls.end(), told.Calls.begin(), SameCall),
            "the window made other driver calls than the commands");
    return 0;
}
