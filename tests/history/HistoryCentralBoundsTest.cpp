// A central connection whose server stops answering while it is open (its processes stopped, as
// a server frozen or cut off would be): the program's own bound on a statement ends the call,
// where libpq would wait for ever, and names the bound.
#include "CentralHistory.h"
#include "CentralSetup.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <unistd.h>

using testsupport::TPostgresServer;

namespace {

// The server's processes stopped for as long as it lives, and never longer than a minute: a
// call left without a bound then fails the test instead of hanging it.
class TFrozenServer {
public:
    explicit TFrozenServer(const std::string& dir) : Pids_(testsupport::ProcessesUnder(dir)) {
        std::erase(Pids_, ::getpid());
        Signal(SIGSTOP);
        Thaw_ = std::thread([this] {
            std::unique_lock lock(Mutex_);
            Done_.wait_for(lock, std::chrono::minutes(1), [this] { return Ended_; });
            Signal(SIGCONT);
        });
    }
    ~TFrozenServer() {
        {
            const std::lock_guard lock(Mutex_);
            Ended_ = true;
        }
        Done_.notify_all();
        Thaw_.join();
    }
    TFrozenServer(const TFrozenServer&) = delete;
    TFrozenServer& operator=(const TFrozenServer&) = delete;
    bool Any() const { return !Pids_.empty(); }

private:
    void Signal(int signal) const {
        for (const pid_t pid : Pids_) {
            ::kill(pid, signal);
        }
    }
    std::vector<pid_t> Pids_;
    std::mutex Mutex_;
    std::condition_variable Done_;
    bool Ended_ = false;
    std::thread Thaw_;
};

TEST(CentralStatementBound, AServerThatStopsAnsweringEndsTheCallWithinTheBound) {
    TPostgresServer& server = testsupport::SharedPostgres();
    ASSERT_TRUE(server.Ok()) << server.Problem().toStdString();
    // The listing's login: a reader's of a database the administrator installed.
    const testsupport::TCentralSetup setup(server, server.NewDatabase());
    ASSERT_TRUE(setup.Ok());
    const testsupport::TCentralLogin reader = setup.AddReader(QStringLiteral("bound_reader"));
    THistoryCentral settings;
    settings.Database = reader.Database;
    settings.Password = reader.Password;
    settings.ConnectTimeout = 1;
    TCentralHistory central(settings);
    ASSERT_TRUE(central.Open()) << central.Problem().toStdString();

    std::vector<THistoryRecord> records;
    bool listed = true;
    QElapsedTimer clock;
    {
        TFrozenServer frozen(server.Dir());
        ASSERT_TRUE(frozen.Any());
        clock.start();
        listed = central.List({}, records);
    }
    EXPECT_FALSE(listed);
    // The server's statement timeout (ConnectTimeout + 10 s) and ConnectTimeout more; and time
    // for a busy machine.
    EXPECT_LT(clock.elapsed(), (1 + 10 + 1) * 1000 + 5000);
    EXPECT_TRUE(central.Problem().contains(QStringLiteral("12 秒内没有答复")))
        << central.Problem().toStdString();
}

} // namespace
