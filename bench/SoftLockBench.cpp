// Software lock benchmark: find among 1 to 1,000 plugged locks, a read and a durable write, each
// against what the file system cannot avoid for it, with the bytes and flushes each one costs.
#include "BenchTable.h"
#include "DriverSession.h"
#include "FlushCounter.h"
#include "SoftLock.h"
#include "SoftLockImage.h"
#include "SoftLockPorts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Renames made by the code linked into this program: the definitions below take the place of the
// C library's for it and hand every call on (flushes are counted in FlushCounter.cpp).
std::atomic<long> Renames{0};

} // namespace

extern "C" {

int rename(const char* from, const char* to) noexcept {
    static const auto next =
        benchtable::NextDefinition<int (*)(const char*, const char*)>("rename");
    Renames.fetch_add(1, std::memory_order_relaxed);
    return next(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    static const auto next =
        benchtable::NextDefinition<int (*)(int, const char*, int, const char*, unsigned int)>(
            "renameat2");
    Renames.fetch_add(1, std::memory_order_relaxed);
    return next(fromDir, from, toDir, to, flags);
}

} // extern "C"

namespace {

// Bytes of an image that tell whether it opens with given words: magic, version and length
// (0-15), the upgraded flag (20), the salt (24-39) and both access-word digests (40-103). Only
// the image that accepts them must be read whole, for its checksum.
constexpr std::size_t DecidingBytes = 104;

// The benchmark's own lock values (not a deployment's).
const softlock::Words Words{0x1B2C, 0x3D4E, 0x5F60, 0x7182};
const softlock::Words CurrentWords{0x93A4, 0xB5C6, 0xD7E8, 0xF90A};
constexpr std::uint32_t FoundId = 0x00C0FFEE;
const std::array<long, 4> Counts{1, 10, 100, 1000};

fs::path Work;
std::map<long, fs::path> FindPorts;
fs::path RwPorts;

// The process's I/O as the kernel counts it (/proc/self/io).
struct TIo {
    double ReadChars = 0;  // bytes returned by read calls
    double OwnRead = 0;    // of which the reading of these counters, counted only afterwards
    double WriteChars = 0; // bytes handed to write calls
    double DiskReads = 0;  // bytes fetched from the storage device
    double DiskWrites = 0; // bytes sent (or to be sent) to the storage device
    long Flushes = 0;
    long Renames = 0;
};

TIo Io() {
    TIo io;
    char text[512];
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) {
        ::close(fd);
    }
    if (got <= 0) {
        std::fprintf(stderr, "cannot read /proc/self/io\n");
        std::exit(2);
    }
    text[got] = '\0';
    const auto field = [&](const char* name) {
        const char* at = std::strstr(text, name);
        return at == nullptr ? 0.0 : std::strtod(at + std::strlen(name), nullptr);
    };
    io.ReadChars = field("rchar:");
    io.OwnRead = static_cast<double>(got);
    io.WriteChars = field("wchar:");
    io.DiskReads = field("read_bytes:");
    io.DiskWrites = field("write_bytes:");
    io.Flushes = benchtable::Flushes();
    io.Renames = Renames.load();
    return io;
}

// Sets the counters of a benchmark to the I/O per operation since `before`.
void CountIo(benchmark::State& state, const TIo& before, double perIteration = 1) {
    const TIo after = Io();
    const double ops = static_cast<double>(state.iterations()) * perIteration;
    if (ops == 0) {
        return;
    }
    state.counters["rchar"] = (after.ReadChars - before.ReadChars - before.OwnRead) / ops;
    state.counters["wchar"] = (after.WriteChars - before.WriteChars) / ops;
    state.counters["disk_r"] = (after.DiskReads - before.DiskReads) / ops;
    state.counters["disk_w"] = (after.DiskWrites - before.DiskWrites) / ops;
    state.counters["flushes"] = static_cast<double>(after.Flushes - before.Flushes) / ops;
    state.counters["renames"] = static_cast<double>(after.Renames - before.Renames) / ops;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(2);
}

// The name of the ith lock of a ports directory.
std::string LockName(long i) {
    char name[32];
    std::snprintf(name, sizeof name, "lock-%04ld", i);
    return name;
}

// Puts an image file in place without flushing: the set-up need not survive a crash.
void Plug(const fs::path& dir, const std::string& name, const softlock::Image& image) {
    const std::vector<unsigned char> bytes = image.Encode();
    std::FILE* file = std::fopen((dir / name).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        Fail("cannot write " + (dir / name).string());
    }
}

softlock::Image NewLock(std::uint32_t id, const softlock::Words& legacy) {
    auto image = softlock::Image::Create(id, legacy, CurrentWords, "BenchUp8", false);
    if (!image) {
        Fail("cannot create a lock image");
    }
    return *image;
}

// Ports directories with 1, 10, 100 and 1,000 locks; only the last by name opens with Words,
// so that find must look at every image. Plus one directory with one lock to read and write.
void PlugLocks() {
    for (const long count : Counts) {
        const fs::path dir = Work / ("ports-" + std::to_string(count));
        fs::create_directories(dir);
        for (long i = 0; i < count; ++i) {
            const std::string name = LockName(i);
            const bool last = i == count - 1;
            const auto other = static_cast<std::uint16_t>(0x1000 + i);
            Plug(dir, name,
                 NewLock(last ? FoundId : static_cast<std::uint32_t>(0x1000 + i),
                         last ? Words : softlock::Words{other, other, other, other}));
        }
        FindPorts[count] = dir;
    }
    RwPorts = Work / "ports-rw";
    fs::create_directories(RwPorts);
    Plug(RwPorts, "lock-rw", NewLock(FoundId, Words));
}

// The lock to read and write, held open for the whole run.
std::unique_ptr<TDriverSession> RwSession;

void UsePorts(const fs::path& dir) {
    ::setenv(softlock::PortsVariable, dir.c_str(), 1);
}

void BM_Find(benchmark::State& state) {
    const long count = state.range(0);
    UsePorts(FindPorts.at(count));
    TDriverSession caller(softlock_entry);
    const TIo before = Io();
    for (auto _ : state) {
        if (caller.Find(Words) != LOCKDRIVER_OK || caller.HardwareId() != FoundId) {
            state.SkipWithError("find did not find the lock");
            break;
        }
    }
    CountIo(state, before, static_cast<double>(count));
}
BENCHMARK(BM_Find)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

// Reads what is needed to decide from the start of a file into buffer.
void ReadStart(const fs::path& file, unsigned char* buffer, std::size_t size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::read(fd, buffer, size) != static_cast<ssize_t>(size)) {
        Fail("cannot read " + file.string());
    }
    ::close(fd);
}

// What any find must do: list the ports, read the deciding bytes of every image and the whole
// of the one that opens (the last by name, as find goes by name).
void BM_FindFloor(benchmark::State& state) {
    const long count = state.range(0);
    const fs::path dir = FindPorts.at(count);
    const std::string matchName = LockName(count - 1);
    std::array<unsigned char, softlock::ImageSize> buffer{};
    const TIo before = Io();
    for (auto _ : state) {
        DIR* stream = ::opendir(dir.c_str());
        while (const dirent* entry = ::readdir(stream)) {
            if (entry->d_name[0] != '.') {
                const bool match = matchName == entry->d_name;
                ReadStart(dir / entry->d_name, buffer.data(),
                          match ? buffer.size() : DecidingBytes);
            }
        }
        ::closedir(stream);
        benchmark::DoNotOptimize(buffer);
    }
    CountIo(state, before, static_cast<double>(count));
}
BENCHMARK(BM_FindFloor)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

void BM_Read(benchmark::State& state) {
    TDriverSession caller(softlock_entry);
    caller.SetHandle(RwSession->Handle());
    std::string read;
    const TIo before = Io();
    for (auto _ : state) {
        if (caller.Read(540, 10, read) != LOCKDRIVER_OK) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(read);
    }
    CountIo(state, before);
}
BENCHMARK(BM_Read);

// A read's floor: the image file opened, read and closed.
void BM_ReadFloor(benchmark::State& state) {
    std::array<unsigned char, softlock::ImageSize> buffer{};
    const fs::path file = RwPorts / "lock-rw";
    const TIo before = Io();
    for (auto _ : state) {
        ReadStart(file, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer);
    }
    CountIo(state, before);
}
BENCHMARK(BM_ReadFloor);

void BM_Write(benchmark::State& state) {
    TDriverSession caller(softlock_entry);
    caller.SetHandle(RwSession->Handle());
    const TIo before = Io();
    for (auto _ : state) {
        if (caller.Write(820, "8004$") != LOCKDRIVER_OK) {
            state.SkipWithError("write failed");
            break;
        }
    }
    CountIo(state, before);
}
BENCHMARK(BM_Write)->UseRealTime();

// A durable write's floor: one temporary file of an image's size written, flushed and renamed
// over its target in the same directory, then the directory flushed.
void BM_WriteFloor(benchmark::State& state) {
    std::vector<unsigned char> bytes(softlock::ImageSize, 0x5A);
    const std::string target = (RwPorts / ".floor-image").string();
    const TIo before = Io();
    for (auto _ : state) {
        std::string temp = (RwPorts / ".floor-image.tmp-XXXXXX").string();
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
            state.SkipWithError("temporary file write failed");
            break;
        }
        const int dir = ::open(RwPorts.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || ::fsync(dir) != 0) {
            state.SkipWithError("directory flush failed");
            break;
        }
        ::close(dir);
    }
    CountIo(state, before);
}
BENCHMARK(BM_WriteFloor)->UseRealTime();

// Opens the lock to read and write, and checks that find sees the right lock everywhere.
void OpenAndCheck() {
    for (const long count : Counts) {
        UsePorts(FindPorts.at(count));
        TDriverSession caller(softlock_entry);
        if (caller.Find(Words) != LOCKDRIVER_OK || caller.HardwareId() != FoundId) {
            Fail("find does not find the lock among " + std::to_string(count));
        }
    }
    UsePorts(RwPorts);
    RwSession = std::make_unique<TDriverSession>(softlock_entry);
    TDriverSession& caller = *RwSession;
    if (caller.FindOpen(Words) != LOCKDRIVER_OK) {
        Fail("the lock to read and write is not found or does not open");
    }
    if (caller.Write(820, "8004$") != LOCKDRIVER_OK) {
        Fail("the write does not go through");
    }
    std::string read;
    if (caller.Read(820, 5, read) != LOCKDRIVER_OK || read != "8004$") {
        Fail("the read does not give back what was written");
    }
}

std::string Bytes(double bytes) {
    return benchtable::Number(bytes, 0) + " B";
}

void PrintRows(const benchtable::TMedianReporter& r) {
    using namespace benchtable;
    for (const long count : Counts) {
        const std::string name = "BM_Find/" + std::to_string(count);
        const std::string floor = "BM_FindFloor/" + std::to_string(count);
        const double found = r.Nanoseconds(name);
        const double bare = r.Nanoseconds(floor);
        PrintRow("softlock find, " + std::to_string(count) + " plugged (the match last)",
                 Duration(found), Duration(bare), Ratio(found / bare),
                 "(informs: floor = list + read each image's deciding bytes)", "-");
    }
    const double perImage = r.Counter("BM_Find/1000", "rchar");
    const double needed = r.Counter("BM_FindFloor/1000", "rchar");
    PrintRow("softlock find: bytes read per image (1,000 plugged)", Bytes(perImage), Bytes(needed),
             Ratio(perImage / needed),
             "<= what deciding needs (" + std::to_string(DecidingBytes) + " B a non-match, " +
                 std::to_string(softlock::ImageSize) + " B the match)",
             Verdict(perImage <= needed + 0.5));

    const double read = r.Nanoseconds("BM_Read");
    const double readFloor = r.Nanoseconds("BM_ReadFloor");
    PrintRow("softlock read (10 bytes)", Duration(read), Duration(readFloor),
             Ratio(read / readFloor), "(informs: floor = open, read, close the image)", "-");

    const double write = r.Nanoseconds("BM_Write");
    const double writeFloor = r.Nanoseconds("BM_WriteFloor");
    PrintRow("softlock durable write (5 bytes)", Duration(write), Duration(writeFloor),
             Ratio(write / writeFloor), "(informs: floor = temp write, fsync, rename, dir fsync)",
             "-");
    const auto counter = [&](const char* name) { return r.Counter("BM_Write", name); };
    const auto floorCounter = [&](const char* name) { return r.Counter("BM_WriteFloor", name); };
    // The disk counters also take in the file system's own bookkeeping of the moment (a few
    // bytes per write on average): they are compared to within a tenth of a page.
    constexpr double DiskSlack = 410;
    const bool sameIo = counter("flushes") <= floorCounter("flushes") &&
                        counter("renames") <= floorCounter("renames") &&
                        counter("wchar") <= floorCounter("wchar") &&
                        counter("disk_w") <= floorCounter("disk_w") + DiskSlack &&
                        counter("disk_r") <= floorCounter("disk_r") + DiskSlack;
    const auto ioText = [](double flushes, double renames, double written, double diskWritten,
                           double diskRead) {
        return Number(flushes, 0) + " fsync, " + Number(renames, 0) + " rename, " + Bytes(written) +
               " written; disk " + Bytes(diskWritten) + " out, " + Bytes(diskRead) + " in";
    };
    PrintRow("softlock write: I/O per write",
             ioText(counter("flushes"), counter("renames"), counter("wchar"), counter("disk_w"),
                    counter("disk_r")),
             ioText(floorCounter("flushes"), floorCounter("renames"), floorCounter("wchar"),
                    floorCounter("disk_w"), floorCounter("disk_r")),
             "-", "<= one temp file write, fsync and rename", Verdict(sameIo));
    PrintRow("softlock write: bytes read per write (the image it updates, from page cache)",
             Bytes(counter("rchar")), Bytes(floorCounter("rchar")), "-", "(informs)", "-");
}

} // namespace

int main(int argc, char** argv) {
    // The locks go on the disk the program's own files live on, unless told otherwise.
    const char* parent = std::getenv("BENCH_WORK_DIR");
    std::string pattern =
        ((parent != nullptr && *parent != '\0') ? fs::path(parent) : fs::temp_directory_path()) /
        "softlock-bench-XXXXXX";
    fs::create_directories(fs::path(pattern).parent_path());
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("cannot create a work directory for " + pattern);
    }
    Work = pattern;
    PlugLocks();
    OpenAndCheck();

    benchtable::TMedianReporter reporter;
    const bool ran = benchtable::RunInterleaved(argc, argv, reporter);
    if (ran) {
        PrintRows(reporter);
    }
    RwSession.reset(); // closes the lock before its directory goes
    std::error_code ignored;
    fs::remove_all(Work, ignored);
    return ran ? 0 : 1;
}
