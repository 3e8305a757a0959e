// Host names looked up with the C library's asynchronous lookup, so that a wait has an end.
#include "HostLookup.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// One lookup's request; the C library writes into it until the lookup ends, so one that could
// not be cancelled is left to it.
struct TRequest {
    QByteArray Name;
    addrinfo Hints{};
    gaicb Block{};
};

} // namespace

bool IsNumericHost(const QString& host) {
    const QByteArray bytes = host.toUtf8();
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, bytes.constData(), buffer) == 1 ||
           ::inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

bool IsLoopbackAddress(const QString& host) {
    const QByteArray bytes = host.toUtf8();
    in_addr v4{};
    if (::inet_pton(AF_INET, bytes.constData(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return ::inet_pton(AF_INET6, bytes.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

THostLookup LookUpHost(const QString& name, int ms, QString& address) {
    auto* request = new TRequest;
    request->Name = name.toUtf8();
    request->Hints.ai_family = AF_UNSPEC;
    request->Hints.ai_socktype = SOCK_STREAM;
    request->Block.ar_name = request->Name.constData();
    request->Block.ar_request = &request->Hints;
    gaicb* list[] = {&request->Block};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete request;
        return THostLookup::NotFound;
    }
    const QDeadlineTimer deadline(ms);
    while (::gai_error(&request->Block) == EAI_INPROGRESS && !deadline.hasExpired()) {
        const qint64 rest = deadline.remainingTime();
        const timespec wait{static_cast<time_t>(rest / 1000),
                            static_cast<long>(rest % 1000) * 1000000L};
        ::gai_suspend(list, 1, &wait); // a signal or the end: looked at again above
    }
    const int result = ::gai_error(&request->Block);
    if (result == EAI_INPROGRESS) {
        if (::gai_cancel(&request->Block) != EAI_CANCELED) {
            return THostLookup::TimedOut; // still the library's: left to it
        }
        delete request;
        return THostLookup::TimedOut;
    }
    THostLookup found = THostLookup::NotFound;
    if (result == 0 && request->Block.ar_result != nullptr) {
        char text[NI_MAXHOST];
        const addrinfo* first = request->Block.ar_result;
        if (::getnameinfo(first->ai_addr, first->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0) {
            address = QString::fromLatin1(text);
            found = THostLookup::Found;
        }
    }
    if (request->Block.ar_result != nullptr) {
        ::freeaddrinfo(request->Block.ar_result);
    }
    delete request;
    return found;
}
