// The tests' misbehaving PostgreSQL server: one thread, poll over the listening socket and its
// clients, the protocol's start-up and authentication messages only.
#include "FakePostgres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace testsupport {

namespace {

// The start-up packets' codes.
constexpr std::uint32_t SslRequest = 80877103;
constexpr std::uint32_t GssRequest = 80877104;
constexpr std::uint32_t CancelRequest = 80877102;

std::uint32_t Number(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return ntohl(value);
}

void Put32(std::string& out, std::uint32_t value) {
    const std::uint32_t net = htonl(value);
    out.append(reinterpret_cast<const char*>(&net), sizeof net);
}

// One message of the server: its type, its length, its body.
std::string Message(char type, const std::string& body) {
    std::string out(1, type);
    Put32(out, static_cast<std::uint32_t>(body.size() + 4));
    return out + body;
}

std::string Int32(std::uint32_t value) {
    std::string out;
    Put32(out, value);
    return out;
}

std::string Parameter(const char* name, const char* value) {
    return Message('S', std::string(name) + '\0' + value + '\0');
}

void Send(int fd, const std::string& bytes) {
    [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

} // namespace

TFakePostgres::TFakePostgres(TKind kind, in_addr address) : Kind_(kind) {
    if (::pipe2(Stop_, O_CLOEXEC) != 0) {
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr = address;
    socklen_t size = sizeof where;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&where), size) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    Listen_ = fd;
    Port_ = ntohs(where.sin_port);
    Thread_ = std::thread([this] { Run(); });
}

TFakePostgres::~TFakePostgres() {
    if (Thread_.joinable()) {
        [[maybe_unused]] const ssize_t written = ::write(Stop_[1], "x", 1);
        Thread_.join();
    }
    for (const TClient& client : Clients_) {
        ::close(client.Fd);
    }
    for (const int fd : {Listen_, Stop_[0], Stop_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string TFakePostgres::Received() const {
    const std::lock_guard lock(Mutex_);
    return Received_;
}

void TFakePostgres::Run() {
    for (;;) {
        std::vector<pollfd> fds{{Stop_[0], POLLIN, 0}, {Listen_, POLLIN, 0}};
        for (const TClient& client : Clients_) {
            fds.push_back({client.Fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            if (const int fd = ::accept4(Listen_, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) {
                Clients_.push_back({fd, {}, false});
            }
        }
        std::vector<TClient> kept;
        for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
            TClient& client = Clients_[i];
            bool keep = true;
            if (fds[i + 2].revents != 0) {
                char bytes[4096];
                const ssize_t got = ::recv(client.Fd, bytes, sizeof bytes, 0);
                if (got <= 0) {
                    keep = false;
                } else {
                    {
                        const std::lock_guard lock(Mutex_);
                        Received_.append(bytes, static_cast<std::size_t>(got));
                    }
                    client.Buffer.append(bytes, static_cast<std::size_t>(got));
                    keep = Serve(client);
                }
            }
            if (keep) {
                kept.push_back(std::move(client));
            } else {
                ::close(client.Fd);
            }
        }
        // Clients accepted in this round come after those polled.
        for (std::size_t i = fds.size() - 2; i < Clients_.size(); ++i) {
            kept.push_back(std::move(Clients_[i]));
        }
        Clients_ = std::move(kept);
    }
}

bool TFakePostgres::Serve(TClient& client) {
    for (;;) {
        // Before the start-up message a packet is its length and a code; after it, a type first.
        const std::size_t head = client.Started ? 1 : 0;
        if (client.Buffer.size() < head + 4) {
            return true;
        }
        const std::size_t length = head + Number(client.Buffer, head);
        if (length < head + 4 || client.Buffer.size() < length) {
            return length >= head + 4;
        }
        const std::string packet = client.Buffer.substr(0, length);
        client.Buffer.erase(0, length);
        if (!client.Started) {
            const std::uint32_t code = packet.size() >= 8 ? Number(packet, 4) : 0;
            if (code == SslRequest || code == GssRequest) {
                Send(client.Fd, "N");
                continue;
            }
            if (code == CancelRequest) {
                return false;
            }
            client.Started = true;
            ++Logins_;
            if (Kind_ == TKind::AsksPassword) {
                Send(client.Fd, Message('R', Int32(3)));
                continue;
            }
            Send(client.Fd,
                 Message('R', Int32(0)) + Parameter("server_version", "15.0") +
                     Parameter("server_encoding", "UTF8") + Parameter("client_encoding", "UTF8") +
                     Parameter("DateStyle", "ISO, MDY") + Parameter("integer_datetimes", "on") +
                     Parameter("standard_conforming_strings", "on") + Parameter("TimeZone", "UTC") +
                     Message('K', Int32(4242) + Int32(7)) + Message('Z', "I"));
            continue;
        }
        if (packet[0] == 'X') {
            return false;
        }
        if (Kind_ == TKind::AsksPassword && packet[0] == 'p') {
            Send(client.Fd,
                 Message('E', std::string("SFATAL") + '\0' + "VFATAL" + '\0' + "C28P01" + '\0' +
                                  "Mpassword authentication failed for user \"station\"" + '\0' +
                                  '\0'));
            return false;
        }
        // Anything else, a query above all, is taken and never answered.
    }
}

bool NonLoopbackAddress(in_addr& address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            const in_addr candidate =
                reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            if ((ntohl(candidate.s_addr) >> 24) != 127) {
                address = candidate;
                found = true;
            }
        }
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace testsupport
