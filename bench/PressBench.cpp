// Press benchmark: Btn_ViewClick and Btn_UpgradeClick on a lock served from memory, each against
// the bare sequence of the same driver calls made directly.
#include "BenchTable.h"
#include "EnterpriseCode.h"
#include "FakeDriver.h"
#include "Startup.h"
#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// What a full-speed USB lock costs per driver call: one transfer per 1 ms frame.
constexpr double HardwareCallNs = 1e6;
// The memo is emptied (untimed) after this many presses, so that it stays the size an operator
// sees; the fake lock is renewed with it, as it gives out 16-bit handles that run out.
constexpr benchmark::IterationCount PressesPerSession = 32;

const std::string Key = "BenchKey-5D21E07A93C";
const std::string Plain = "91310000MA1K4X7Q";
// "制造业" in code page 936: the window decodes it for display.
const std::string Category = "\xD6\xC6\xD4\xEC\xD2\xB5";
const std::string ServerAddress = "172.16.5.9";

Tmain* Window = nullptr;
LockDriverEntry Entry = &FakeDriver::Entry;
// A memo as the toolkit gives it, without skin or window around it.
QPlainTextEdit* BareMemo = nullptr;

// The lines a view press and an upgrade press add to the memo.
const QStringList ViewLines{QStringLiteral("数字安全锁编号  0012ABCD"),
                            QStringLiteral("企业类别        制造业"),
                            QStringLiteral("企业编码        91310000MA1K4X7Q"),
                            QStringLiteral("------------------------------------")};
const QStringList UpgradeLines{QStringLiteral("打开数字安全锁成功"),
                               QStringLiteral("数字安全锁升级成功"),
                               QStringLiteral("------------------------------------")};

TDeploymentSettings Settings() {
    const FakeDriver& fake = FakeDriver::Instance();
    TDeploymentSettings settings;
    settings.Lock.LegacyWords = fake.LegacyWords;
    settings.Lock.CurrentWords = fake.CurrentWords;
    settings.Lock.UpgradeText = fake.UpgradeText;
    settings.Lock.EnterpriseKey = Key;
    settings.ServerAddress = ServerAddress;
    return settings;
}

void Store(std::size_t offset, const std::string& text) {
    FakeDriver& fake = FakeDriver::Instance();
    std::copy(text.begin(), text.end(), fake.Memory.begin() + static_cast<std::ptrdiff_t>(offset));
}

// One lock, its enterprise fields filled as a company's tool leaves them.
void PrepareLock() {
    FakeDriver& fake = FakeDriver::Instance();
    fake.Reset();
    fake.Record = false;
    std::string code = EncryptTextToHex(Plain, Key) + "3C9A5E1"; // the field's 39 characters
    Store(500, code + "$");
    Store(540, Category + "$");
}

// The driver's parameter block and buffers, as a caller with nothing of its own holds them.
struct TBareCaller {
    std::uint16_t Handle = 0;
    std::uint32_t HardwareID = 0;
    std::uint32_t Lp2 = 0;
    std::array<std::uint16_t, 4> P{};
    std::array<unsigned char, 1024> Buffer{};

    std::uint16_t Call(std::uint16_t operation) {
        return Entry(operation, &Handle, &HardwareID, &Lp2, &P[0], &P[1], &P[2], &P[3],
                     Buffer.data());
    }
    bool FindAndOpen(const TAccessWords& words) {
        P = words;
        if (Call(LOCKDRIVER_OP_FIND) != 0) {
            return false;
        }
        P = words;
        return Call(LOCKDRIVER_OP_OPEN) == 0;
    }
    void Read(std::uint16_t offset, std::uint16_t count) {
        P[0] = offset;
        P[1] = count;
        Call(LOCKDRIVER_OP_READ);
    }
    void Write(const char* text, std::uint16_t offset) {
        const std::size_t length = std::char_traits<char>::length(text);
        std::copy(text, text + length + 1, Buffer.begin());
        P[0] = offset;
        P[1] = static_cast<std::uint16_t>(length);
        Call(LOCKDRIVER_OP_WRITE);
    }
};

// Between sessions (untimed): empties the memos, lets the windows catch up on their repaints and
// renews the fake lock in the state it had.
void NextSession(benchmark::State& state, benchmark::IterationCount& done) {
    if (++done % PressesPerSession != 0) {
        return;
    }
    state.PauseTiming();
    Window->Memo->clear();
    BareMemo->clear();
    QApplication::processEvents();
    FakeDriver& fake = FakeDriver::Instance();
    const bool upgraded = fake.Upgraded;
    const std::size_t calls = fake.CallCount;
    PrepareLock();
    fake.Upgraded = upgraded;
    fake.CallCount = calls;
    state.ResumeTiming();
}

void CountCalls(benchmark::State& state, std::size_t before) {
    state.counters["calls"] =
        benchmark::Counter(static_cast<double>(FakeDriver::Instance().CallCount - before),
                           benchmark::Counter::kAvgIterations);
}

void BM_ViewPress(benchmark::State& state) {
    FakeDriver& fake = FakeDriver::Instance();
    fake.Upgraded = true;
    // A clicked button takes the focus from the memo.
    Window->Btn_View->setFocus();
    const std::size_t before = fake.CallCount;
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        Window->Btn_ViewClick();
        NextSession(state, done);
    }
    CountCalls(state, before);
}
BENCHMARK(BM_ViewPress);

void BM_ViewCalls(benchmark::State& state) {
    FakeDriver& fake = FakeDriver::Instance();
    fake.Upgraded = true;
    const TAccessWords words = fake.CurrentWords;
    const std::size_t before = fake.CallCount;
    TBareCaller caller;
    for (auto _ : state) {
        // Is it upgraded: find, open, close. Then the information: find, open, two reads, close.
        caller.FindAndOpen(words);
        caller.Call(LOCKDRIVER_OP_CLOSE);
        caller.FindAndOpen(words);
        caller.Read(500, 40);
        caller.Read(540, 10);
        caller.Call(LOCKDRIVER_OP_CLOSE);
        benchmark::ClobberMemory();
    }
    CountCalls(state, before);
}
BENCHMARK(BM_ViewCalls);

void BM_UpgradePress(benchmark::State& state) {
    FakeDriver& fake = FakeDriver::Instance();
    Window->Btn_Upgrade->setFocus();
    const std::size_t before = fake.CallCount;
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        fake.Upgraded = false; // an old lock again, as each operator plugs one in
        Window->Btn_UpgradeClick();
        NextSession(state, done);
    }
    CountCalls(state, before);
}
BENCHMARK(BM_UpgradePress);

void BM_UpgradeCalls(benchmark::State& state) {
    FakeDriver& fake = FakeDriver::Instance();
    const TAccessWords current = fake.CurrentWords;
    const TAccessWords legacy = fake.LegacyWords;
    const std::size_t before = fake.CallCount;
    TBareCaller caller;
    for (auto _ : state) {
        fake.Upgraded = false;
        caller.FindAndOpen(current); // not upgraded: the find fails
        caller.FindAndOpen(legacy);
        std::copy_n("UPGRADE8", 9, caller.Buffer.begin());
        caller.Call(LOCKDRIVER_OP_UPGRADE);
        caller.Write("0$", 370);
        caller.Write("0$", 370);
        caller.Write("1$", 890);
        caller.Write((ServerAddress + "$").c_str(), 800);
        caller.Write("8004$", 820);
        caller.Write("CRMUpdateonline.asmx$", 830);
        caller.Call(LOCKDRIVER_OP_CLOSE);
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
    FakeDriver& fake = FakeDriver::Instance();
    fake.Upgraded = false;
    Window->Btn_UpgradeClick();
    if (MemoLine(1) != QStringLiteral("数字安全锁升级成功") || !fake.Upgraded) {
        std::fprintf(stderr, "the upgrade press did not upgrade the lock\n");
        return false;
    }
    Window->Btn_ViewClick();
    if (!MemoLine(1).endsWith(QString::fromLatin1(Plain.c_str())) ||
        !MemoLine(2).endsWith(QStringLiteral("制造业")) || fake.OpenHandles != 0) {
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
    PrintRow(what + " press, lock in memory (" + callText + ")", Duration(program), Duration(bare),
             Ratio(program / bare), "own share < 100 us (is " + Duration(own) + ")",
             Verdict(own < 100e3));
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
