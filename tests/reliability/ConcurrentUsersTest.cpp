// Several processes on one software lock at once, each writing its own company field through
// the lock connection, round after round: no write is lost and the image stays whole.
#include "AVelmCompanySoftDog.h"
#include "ChildProcess.h"
#include "PortsDir.h"
#include "RecordingReporter.h"
#include "SoftLock.h"
#include "TestLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

using namespace testsupport;

namespace {

constexpr std::uint32_t Id = 0xC0C0;
// One log byte per process and round; rounds beyond it would overwrite the log.
constexpr int Rounds = 100;

// One writer: its company field, the value it writes there in a round, and where its log is.
struct Writer {
    const char* Field;
    std::function<bool(TVelmCompanySoftDog&, int round)> Set;
    std::function<std::string(int round)> Stored; // the field's bytes after that round
    TCompanyField Where;
    std::uint16_t Log; // Rounds bytes, one per round, away from every company field
};

std::string Port(int round) {
    return std::to_string(8000 + round);
}
std::string Address(int round) {
    return "10.0." + std::to_string(round) + ".1";
}
std::string Path(int round) {
    return "svc-" + std::to_string(round) + ".asmx";
}

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers{
        {"server address", [](auto& c, int r) { return c.SetServerAddress(Address(r)); },
         [](int r) { return Address(r) + "$"; }, CompanyFields::ServerAddress, 0},
        {"server port", [](auto& c, int r) { return c.SetServerPort(Port(r)); },
         [](int r) { return Port(r) + "$"; }, CompanyFields::ServerPort, 100},
        {"service path", [](auto& c, int r) { return c.SetServicePath(Path(r)); },
         [](int r) { return Path(r) + "$"; }, CompanyFields::ServicePath, 200},
        {"field 370", [](auto& c, int r) { return c.SetField370A(std::to_string(r)); },
         [](int r) { return std::to_string(r) + "$"; }, CompanyFields::Field370, 375},
        {"flag 890", [](auto& c, int r) { return c.SetFlag890(r % 2 == 0); },
         [](int r) { return std::string(r % 2 == 0 ? "1$" : "0$"); }, CompanyFields::Flag890, 550},
    };
    return writers;
}

// Retries while the lock is busy with another process: a slow machine must not lose a write.
bool Retried(TVelmCompanySoftDog& connection, const std::function<bool()>& write) {
    while (!write()) {
        if (connection.Handle().LastResult() != SOFTLOCK_BUSY) {
            return false;
        }
    }
    return true;
}

// A child's whole life: a new connection per round, as every button press makes one.
int RunWriter(const Writer& writer) {
    // A child has no window: the boxes are recorded, and there must be none.
    TRecordingReporter reporter;
    const TLockSettings settings = LockSettings(); // the connections refer to it
    for (int round = 0; round < Rounds; ++round) {
        const TConnectionHolder connection = NewConnection(softlock_entry, settings, reporter);
        if (!connection->OpenLegacy()) {
            return 10;
        }
        if (!Retried(*connection, [&] { return writer.Set(*connection, round); })) {
            return 11;
        }
        const std::string mark(1, static_cast<char>(1 + round));
        if (!Retried(*connection, [&] {
                return connection->WriteField(mark, static_cast<std::uint16_t>(writer.Log + round));
            })) {
            return 12;
        }
    }
    return reporter.Boxes.empty() ? 0 : 13;
}

TEST(ConcurrentUsersTest, ProcessesWritingTheirOwnFieldsLoseNoWrite) {
    TPortsDir ports;
    ports.Plug("a", Id, false);
    std::vector<pid_t> children;
    for (const Writer& writer : Writers()) {
        const pid_t pid = StartChild([&] { return RunWriter(writer); });
        ASSERT_GE(pid, 0);
        children.push_back(pid);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << Writers()[i].Field << ": status " << status;
    }

    const softlock::Image image = ports.Load("a");
    std::size_t lost = 0;
    for (const Writer& writer : Writers()) {
        for (int round = 0; round < Rounds; ++round) {
            const auto byte = image.Memory[static_cast<std::size_t>(writer.Log + round)];
            if (byte != 1 + round) {
                ++lost;
                ADD_FAILURE() << writer.Field << ": the write of round " << round << " is lost";
            }
        }
        const std::string stored = writer.Stored(Rounds - 1);
        EXPECT_EQ(std::string(image.Memory.begin() + writer.Where.Offset,
                              image.Memory.begin() + writer.Where.Offset + stored.size()),
                  stored)
            << writer.Field;
    }
    EXPECT_FALSE(image.Upgraded);
    EXPECT_EQ(ports.Entries(), (std::vector<std::string>{".a.lock", "a"})) << "left behind";
    std::cout << "[ users    ] " << Writers().size() << " processes x " << Rounds << " rounds, "
              << Writers().size() * Rounds * 2 << " writes, " << lost << " lost\n";
}

} // namespace
