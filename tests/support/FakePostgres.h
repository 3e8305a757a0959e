// A PostgreSQL server of the tests' own on a TCP port, speaking just enough of the protocol to
// play a server that misbehaves: TLS refused ("N"), then either the login accepted and silence
// from then on, or a password asked for in clear text and refused. Every byte clients sent is
// kept, so a test can say what reached it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TFakePostgres {
public:
    enum class TKind {
        SilentAfterLogin, // login accepted (no password), then nothing ever again
        AsksPassword,     // a clear-text password asked for, then refused for user "station"
    };

    // Listens on address (loopback by default), on a port of the system's choosing.
    explicit TFakePostgres(TKind kind, in_addr address = {htonl(INADDR_LOOPBACK)});
    ~TFakePostgres();
    TFakePostgres(const TFakePostgres&) = delete;
    TFakePostgres& operator=(const TFakePostgres&) = delete;

    // Whether it listens.
    bool Ok() const { return Listen_ >= 0; }
    int Port() const { return Port_; }
    // Every byte clients sent, in the order read.
    std::string Received() const;
    // How many start-up messages (logins) came.
    int Logins() const { return Logins_.load(); }

private:
    struct TClient {
        int Fd = -1;
        std::string Buffer;
        bool Started = false;
    };
    void Run();
    // Answers what client's buffer holds whole; false when the client is done with.
    bool Serve(TClient& client);

    TKind Kind_;
    int Listen_ = -1;
    int Port_ = 0;
    int Stop_[2] = {-1, -1};
    mutable std::mutex Mutex_;
    std::string Received_;
    std::atomic<int> Logins_{0};
    std::vector<TClient> Clients_;
    std::thread Thread_;
};

// The machine's first IPv4 address that is not a loopback one (an address a server of the test's
// can listen on, which the history counts as another machine); false when it has none.
bool NonLoopbackAddress(in_addr& address);

} // namespace testsupport
