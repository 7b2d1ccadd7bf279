// Loopback-only binds for a benchmark program, and the check that no socket
// of the process listens elsewhere.
#include "bench/loopbackonly.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

// Takes the place of the C library's bind for the whole process: the peer
// library calls it through its import, which the program's own definition
// answers first.
extern "C" int bind(int fd, const struct sockaddr* address, socklen_t length) {
    sockaddr_in v4;
    sockaddr_in6 v6;
    if (address != nullptr && address->sa_family == AF_INET && length >= sizeof v4) {
        std::memcpy(&v4, address, sizeof v4);
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (address != nullptr && address->sa_family == AF_INET6 && length >= sizeof v6) {
        std::memcpy(&v6, address, sizeof v6);
        v6.sin6_addr = in6addr_loopback;
        address = reinterpret_cast<const sockaddr*>(&v6);
    }
    return static_cast<int>(syscall(SYS_bind, fd, address, length));
}

namespace bench {

namespace {

constexpr int kMostDescriptors = 4096;

bool IsLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, &address, sizeof v4);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, &address, sizeof v6);
        return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) != 0;
    }
    return true;  // not a network address
}

}  // namespace

bool ListensOnlyOnLoopback(std::string* why) {
    for (int fd = 0; fd < kMostDescriptors; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
        sockaddr_storage address = {};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || IsLoopback(address)) continue;
        char text[INET6_ADDRSTRLEN] = "?";
        uint16_t port = 0;
        if (address.ss_family == AF_INET) {
            sockaddr_in v4;
            std::memcpy(&v4, &address, sizeof v4);
            inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else {
            sockaddr_in6 v6;
            std::memcpy(&v6, &address, sizeof v6);
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        if (why != nullptr) *why = std::string("a socket listens on ") + text + ":" + std::to_string(port);
        return false;
    }
    return true;
}

}  // namespace bench
