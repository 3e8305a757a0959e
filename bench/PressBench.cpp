// Press benchmark: Btn_ViewClick and Btn_UpgradeClick on a lock served from memory, each against
// the bare sequence of the same driver calls made directly.
#include "AVelmCompanySoftDog.h"
#include "BenchTable.h"
#include "DriverSession.h"
#include "EnterpriseCode.h"
#include "ProgramTexts.h"
#include "Startup.h"
#include "UpgradeSoftdog.h"
#include "Wiretap.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a full-speed USB lock costs per driver call: one transfer per 1 ms frame.
constexpr double HardwareCallNs = 1e6;
// The memo is emptied (untimed) after this many presses, so that it stays the size an operator
// sees; the in-memory lock is renewed with it, as it gives out 16-bit handles that run out.
constexpr benchmark::IterationCount PressesPerSession = 32;

const std::string Key = "BenchKey-5D21E07A93C";
const std::string Plain = "91310000MA1K4X7Q";
// "制造业" in code page 936: the window decodes it for display.
const std::string Category = "\xD6\xC6\xD4\xEC\xD2\xB5";
const std::string ServerAddress = "172.16.5.9";

Tmain* Window = nullptr;
// The wiretap in front of its in-memory lock, recording nothing.
TWiretap& Tap = TWiretap::Instance();
LockDriverEntry Entry = &TWiretap::Entry;
// A memo as the toolkit gives it, without skin or window around it.
QPlainTextEdit* BareMemo = nullptr;

// The lines a view press and an upgrade press add to the memo.
const QStringList ViewLines = texts::InfoLines(QStringLiteral("0012ABCD"), QStringLiteral("制造业"),
                                               QString::fromLatin1(Plain.c_str()))
                              << texts::Separator;
const QStringList UpgradeLines{texts::Opened, texts::Upgraded, texts::Separator};

TDeploymentSettings Settings() {
    TDeploymentSettings settings;
    settings.Lock.LegacyWords = Tap.Lock.LegacyWords;
    settings.Lock.CurrentWords = Tap.Lock.CurrentWords;
    settings.Lock.UpgradeText = Tap.Lock.UpgradeText;
    settings.Lock.EnterpriseKey = Key;
    settings.ServerAddress = ServerAddress;
    return settings;
}

void Store(std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(),
              Tap.Lock.Memory.begin() + static_cast<std::ptrdiff_t>(offset));
}

// One new lock, its enterprise fields filled as a company's tool leaves them.
void PrepareLock() {
    Tap.Lock = TMemoryLock();
    std::string code = EncryptTextToHex(Plain, Key) + "3C9A5E1"; // the field's 39 characters
    Store(500, code + "$");
    Store(540, Category + "$");
}

// The bare calls build their buffers as the program's lock handle does, through the parameter
// block, without the lock layers above it.
void Read(TDriverSession& session, std::uint16_t offset, std::uint16_t count) {
    std::string bytes;
    session.Read(offset, count, bytes);
    benchmark::DoNotOptimize(bytes);
}

void Write(TDriverSession& session, const char* text, std::uint16_t offset) {
    session.Write(offset, text);
}

// Between sessions (untimed): empties the memos, lets the windows catch up on their repaints and
// renews the in-memory lock in the state it had.
void NextSession(benchmark::State& state, benchmark::IterationCount& done) {
    if (++done % PressesPerSession != 0) {
        return;
    }
    state.PauseTiming();
    Window->Memo->clear();
    BareMemo->clear();
    QApplication::processEvents();
    const bool upgraded = Tap.Lock.Upgraded;
    PrepareLock();
    Tap.Lock.Upgraded = upgraded;
    state.ResumeTiming();
}

void CountCalls(benchmark::State& state, std::size_t before) {
    state.counters["calls"] = benchmark::Counter(static_cast<double>(Tap.CallCount() - before),
                                                 benchmark::Counter::kAvgIterations);
}

void BM_ViewPress(benchmark::State& state) {
    Tap.Lock.Upgraded = true;
    // A clicked button takes the focus from the memo.
    Window->Btn_View->setFocus();
    const std::size_t before = Tap.CallCount();
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        Window->Btn_ViewClick();
        NextSession(state, done);
    }
    CountCalls(state, before);
}
BENCHMARK(BM_ViewPress);

void BM_ViewCalls(benchmark::State& state) {
    Tap.Lock.Upgraded = true;
    const TAccessWords words = Tap.Lock.CurrentWords;
    const std::size_t before = Tap.CallCount();
    TDriverSession caller(Entry);
    for (auto _ : state) {
        // Is it upgraded: find, open, close. Then the information: find, open, two reads, close.
        caller.FindOpen(words);
        caller.Close();
        caller.FindOpen(words);
        Read(caller, 500, 40);
        Read(caller, 540, 10);
        caller.Close();
        benchmark::ClobberMemory();
    }
    CountCalls(state, before);
}
BENCHMARK(BM_ViewCalls);

void BM_UpgradePress(benchmark::State& state) {
    Window->Btn_Upgrade->setFocus();
    const std::size_t before = Tap.CallCount();
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        Tap.Lock.Upgraded = false; // an old lock again, as each operator plugs one in
        Window->Btn_UpgradeClick();
        NextSession(state, done);
    }
    CountCalls(state, before);
}
BENCHMARK(BM_UpgradePress);

void BM_UpgradeCalls(benchmark::State& state) {
    const TAccessWords current = Tap.Lock.CurrentWords;
    const TAccessWords legacy = Tap.Lock.LegacyWords;
    // The upgrade plan's stored texts, made before anything is timed.
    std::vector<std::pair<std::string, std::uint16_t>> writes;
    for (const TUpgradeWrite& write : UpgradePlan(ServerAddress)) {
        writes.emplace_back(*FieldText(std::string(write.Value), write.Field.Size),
                            write.Field.Offset);
    }
    const std::size_t before = Tap.CallCount();
    TDriverSession caller(Entry);
    for (auto _ : state) {
        Tap.Lock.Upgraded = false;
        caller.FindOpen(current); // not upgraded: the find fails
        caller.FindOpen(legacy);
        caller.Upgrade(Tap.Lock.UpgradeText);
        for (const auto& [text, offset] : writes) {
            Write(caller, text.c_str(), offset);
        }
        caller.Close();
        benchmark::ClobberMemory();
    }
    CountCalls(state, before);
}
BENCHMARK(BM_UpgradeCalls);

// The memo's share of a press: the press's lines through the window's AddLine.
void BM_Lines(benchmark::State& state, const QStringList* lines) {
    Window->Btn_View->setFocus();
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        for (const QString& line : *lines) {
            Window->AddLine(line);
        }
        NextSession(state, done);
    }
}
BENCHMARK_CAPTURE(BM_Lines, View, &ViewLines);
BENCHMARK_CAPTURE(BM_Lines, Upgrade, &UpgradeLines);

// What the toolkit cannot avoid for those lines: one edit of a bare memo that appends them all.
void BM_BareLines(benchmark::State& state, const QStringList* lines) {
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        QTextCursor cursor(BareMemo->document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (const QString& line : *lines) {
            if (!BareMemo->document()->isEmpty()) {
                cursor.insertBlock();
            }
            cursor.insertText(line);
        }
        cursor.endEditBlock();
        BareMemo->setTextCursor(cursor);
        BareMemo->ensureCursorVisible();
        NextSession(state, done);
    }
}
BENCHMARK_CAPTURE(BM_BareLines, View, &ViewLines);
BENCHMARK_CAPTURE(BM_BareLines, Upgrade, &UpgradeLines);

// The last line of the memo but `back` lines.
QString MemoLine(int back) {
    const QStringList lines = Window->Memo->toPlainText().split(QLatin1Char('\n'));
    return lines.size() > back ? lines[lines.size() - 1 - back] : QString();
}

// Both presses take their full, successful road before anything is timed.
bool PressesWork() {
    Tap.Lock.Upgraded = false;
    Window->Btn_UpgradeClick();
    if (MemoLine(1) != texts::Upgraded || !Tap.Lock.Upgraded) {
        std::fprintf(stderr, "the upgrade press did not upgrade the lock\n");
        return false;
    }
    Window->Btn_ViewClick();
    if (!MemoLine(1).endsWith(QString::fromLatin1(Plain.c_str())) ||
        !MemoLine(2).endsWith(QStringLiteral("制造业")) || Tap.HandleBalance() != 0) {
        std::fprintf(stderr, "the view press did not show the lock's information\n");
        return false;
    }
    Window->Memo->clear();
    return true;
}

void PrintPress(const benchtable::TMedianReporter& reporter, const std::string& what,
                const std::string& press, const std::string& calls, const std::string& lines) {
    using namespace benchtable;
    const double program = reporter.Nanoseconds(press);
    const double bare = reporter.Nanoseconds(calls);
    const double count = reporter.Counter(calls, "calls");
    const double own = program - bare;
    const std::string callText = Number(count, 0) + " driver calls";
    // The press's own share stays under 1% of what the same calls cost on a full-speed USB lock.
    const double limit = count * HardwareCallNs / 100;
    PrintRow(what + " press, lock in memory (" + callText + ")", Duration(program), Duration(bare),
             Ratio(program / bare),
             "own share < " + Duration(limit) + ", 1% of the USB floor (is " + Duration(own) + ")",
             Verdict(own < limit));
    const double memo = reporter.Nanoseconds("BM_Lines/" + lines);
    const double bareMemo = reporter.Nanoseconds("BM_BareLines/" + lines);
    PrintRow("  of which its " +
                 std::to_string(what == "view" ? ViewLines.size() : UpgradeLines.size()) +
                 " memo lines, one AddLine each",
             Duration(memo), Duration(bareMemo), Ratio(memo / bareMemo),
             "(informs: floor = bare memo, one edit)", "-");
    const double hardware = count * HardwareCallNs;
    PrintRow(what + " press at 1 ms per driver call (computed)", Duration(hardware + own),
             Duration(hardware), Ratio((hardware + own) / hardware), "(informs)", "-");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Tap.Reset();
    Tap.Record = false;
    PrepareLock();
    const std::unique_ptr<Tmain> window = CreateMainWindow(Settings(), Entry);
    Window = window.get();
    window->show();
    QPlainTextEdit bareMemo;
    BareMemo = &bareMemo;
    bareMemo.resize(Tmain::ClientWidth, Tmain::ClientHeight - 50);
    bareMemo.show();
    window->activateWindow();
    QApplication::processEvents();
    if (!PressesWork()) {
        return 1;
    }

    benchtable::TMedianReporter reporter;
    if (!benchtable::RunInterleaved(argc, argv, reporter)) {
        return 1;
    }
    PrintPress(reporter, "view", "BM_ViewPress", "BM_ViewCalls", "View");
    PrintPress(reporter, "upgrade", "BM_UpgradePress", "BM_UpgradeCalls", "Upgrade");
    return 0;
}
