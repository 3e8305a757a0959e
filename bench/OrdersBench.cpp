// The orders file: loading one of 10,000 lines against reading its bytes and counting its lines,
// and a look-up in files of 1,000 and of 10,000 lines, which must cost the same.
#include "BenchTable.h"
#include "Orders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The lock number of the ith line, spread over the numbers as a batch's would be.
std::string LockNumber(long i) {
    char number[16];
    std::snprintf(number, sizeof number, "%08lX",
                  0x00A30000UL + static_cast<unsigned long>(i) * 7919UL);
    return number;
}

// An orders file of lines lines, the header included, every column given as a customer's would
// be (a quoted customer with a comma, a category beyond ASCII).
QByteArray OrdersBytes(long lines) {
    QByteArray bytes = "lock,order,customer,category,code\r\n";
    for (long i = 1; i < lines; ++i) {
        bytes += QByteArray::fromStdString(LockNumber(i)) + ",WO-2027-" +
                 QByteArray::number(i % 97) +
                 ",\"Acme Trading, Shanghai\",生产企业,ENT-2026-0815\r\n";
    }
    return bytes;
}

QString WriteFile(const QString& dir, long lines) {
    const QString path = dir + QStringLiteral("/orders-%1.csv").arg(lines);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(OrdersBytes(lines)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    return path;
}

TOrders Load(const QString& path) {
    TOrdersError error;
    std::optional<TOrders> orders = TOrders::Read(path, error);
    if (!orders) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message));
        std::exit(2);
    }
    return std::move(*orders);
}

QString File10000;
QString File100000;
std::vector<TOrders> Tables; // 1,000 and 10,000 lines
// The numbers looked up: half of them in both tables (the first lines), half in neither.
std::vector<std::string> Probes;

void BM_Load(benchmark::State& state) {
    const QString& path = state.range(0) == 10000 ? File10000 : File100000;
    for (auto _ : state) {
        TOrdersError error;
        std::optional<TOrders> orders = TOrders::Read(path, error);
        if (!orders) {
            state.SkipWithError("the orders did not load");
            break;
        }
        benchmark::DoNotOptimize(orders->Size());
    }
}
BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor: the same file's bytes read and its lines counted.
void BM_ReadBytes(benchmark::State& state) {
    for (auto _ : state) {
        QFile file(File10000);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the file did not open");
            break;
        }
        const QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(std::count(bytes.begin(), bytes.end(), '\n'));
    }
}
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond);

void BM_Find(benchmark::State& state) {
    const TOrders& orders = Tables[state.range(0) == 1000 ? 0 : 1];
    std::size_t at = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        found += orders.Find(Probes[at]).has_value() ? 1 : 0;
        at = (at + 1) % Probes.size();
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_Find)->Arg(1000)->Arg(10000);

} // namespace

int main(int argc, char** argv) {
    const QString base = qEnvironmentVariable("BENCH_WORK_DIR", QDir::tempPath());
    QDir().mkpath(base);
    const QTemporaryDir dir(base + QStringLiteral("/orders-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", qPrintable(base));
        return 2;
    }
    File10000 = WriteFile(dir.path(), 10000);
    File100000 = WriteFile(dir.path(), 100000);
    Tables.push_back(Load(WriteFile(dir.path(), 1000)));
    Tables.push_back(Load(File10000));
    for (long i = 1; i <= 512; ++i) {
        Probes.push_back(LockNumber(i));
        Probes.push_back(LockNumber(1000000 + i));
    }

    benchtable::TMedianReporter reporter;
    if (!benchtable::RunInterleaved(argc, argv, reporter)) {
        return 1;
    }
    using namespace benchtable;
    const double load = reporter.Nanoseconds("BM_Load/10000");
    const double bytes = reporter.Nanoseconds("BM_ReadBytes");
    PrintRow("orders: load a file of 10,000 lines (read, parse, index)", Duration(load),
             Duration(bytes), Ratio(load / bytes), "< 50 ms (floor: its bytes read, lines counted)",
             Verdict(load < 50e6));
    const double most = reporter.Nanoseconds("BM_Load/100000");
    PrintRow("orders: load the most a file may hold, 100,000 lines", Duration(most), Duration(load),
             Ratio(most / load), "(informs: against 10,000 lines)", "-");
    const double small = reporter.Nanoseconds("BM_Find/1000");
    const double large = reporter.Nanoseconds("BM_Find/10000");
    PrintRow("orders: look-up by lock number, 10,000 lines", Duration(large), Duration(small),
             Ratio(large / small), "<= 1.5x the same at 1,000 lines (constant time)",
             Verdict(large / small <= 1.5));
    return 0;
}
