// The POSIX socket layer, its switch and its bind address.
#include "platform/net/net.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

constexpr uint32_t kAddressTextSize = 16;
constexpr const char* kDefaultBindAddress = "127.0.0.1";

bool g_enabled = false;
// Holds terminated text at all times. PosixLayer does not read it: a caller passes GetBindAddress
// to Listen.
char g_bindAddress[kAddressTextSize] = "127.0.0.1";

// Reads the flags first and adds one bit, so the descriptor's other flags survive.
bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Takes numeric IPv4 text only: a host name such as "localhost" makes inet_pton fail. Port and
// address are stored in network byte order.
bool ParseAddress(const char* text, uint16_t port, sockaddr_in* address) {
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    return text != nullptr && ::inet_pton(AF_INET, text, &address->sin_addr) == 1;
}

bool LocalName(Socket socket, sockaddr_in* address) {
    socklen_t length = sizeof *address;
    return socket != kNoSocket &&
           ::getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(address),
                         &length) == 0 &&
           address->sin_family == AF_INET;
}

class PosixLayer final : public Layer {
public:
    // Listen and Connect do not look at the switch, so callers must heed this answer before
    // opening sockets.
    bool Startup() override { return g_enabled; }
    void Cleanup() override {}

    Socket Listen(const char* address, uint16_t port, int32_t backlog,
                  ListenError* error) override {
        ListenError failure = ListenError::None;
        sockaddr_in name;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            failure = ListenError::Socket;
        } else {
            // Lets a restarted program bind its port again while old connections linger in
            // TIME_WAIT. The result is ignored; if the port is still unavailable, bind reports it.
            const int reuse = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            // The chain stops at the first step that fails, and an address that does not parse
            // counts as a Bind failure.
            if (!ParseAddress(address, port, &name) ||
                ::bind(fd, reinterpret_cast<sockaddr*>(&name), sizeof name) != 0)
                failure = ListenError::Bind;
            else if (::listen(fd, backlog) != 0)
                failure = ListenError::Listen;
            else if (!SetNonBlocking(fd))
                failure = ListenError::NonBlock;
        }
        if (error != nullptr) *error = failure;
        if (failure == ListenError::None) return fd;
        if (fd >= 0) ::close(fd);
        return kNoSocket;
    }

    Socket Accept(Socket listener, bool* failed) override {
        if (failed != nullptr) *failed = false;
        if (listener == kNoSocket) {
            if (failed != nullptr) *failed = true;
            return kNoSocket;
        }
        const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An empty queue or an interrupting signal is no failure; the caller simply tries
            // again.
            if (failed != nullptr) *failed = !WouldBlock(errno) && errno != EINTR;
            return kNoSocket;
        }
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
        // set here.
        if (!SetNonBlocking(fd)) {
            ::close(fd);
            if (failed != nullptr) *failed = true;
            return kNoSocket;
        }
        return fd;
    }

    Socket Connect(const char* address, uint16_t port) override {
        sockaddr_in name;
        if (!ParseAddress(address, port, &name)) return kNoSocket;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return kNoSocket;
        // Connecting comes before the switch to non-blocking; the other way round, connect could
        // return with the handshake still in progress.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&name), sizeof name) != 0 ||
            !SetNonBlocking(fd)) {
            ::close(fd);
            return kNoSocket;
        }
        return fd;
    }

    IoResult Receive(Socket socket, void* buffer, uint32_t length) override {
        // Answered before recv, whose result of 0 for an empty request would read as PeerClosed.
        if (length == 0) return {IoStatus::Done, 0};
        if (socket == kNoSocket || buffer == nullptr) return {IoStatus::Failed, 0};
        const ssize_t n = ::recv(static_cast<int>(socket), buffer, length, 0);
        if (n > 0) return {IoStatus::Done, static_cast<uint32_t>(n)};
        if (n == 0) return {IoStatus::PeerClosed, 0};
        if (WouldBlock(errno) || errno == EINTR) return {IoStatus::WouldBlock, 0};
        return {IoStatus::Failed, 0};
    }

    IoResult Send(Socket socket, const void* buffer, uint32_t length) override {
        if (length == 0) return {IoStatus::Done, 0};
        if (socket == kNoSocket || buffer == nullptr) return {IoStatus::Failed, 0};
        // May take only part of the data: if 400 of 1000 bytes fit, the answer is Done with 400
        // and the caller sends the rest. MSG_NOSIGNAL turns SIGPIPE into EPIPE, reported below as
        // PeerClosed.
        const ssize_t n = ::send(static_cast<int>(socket), buffer, length, MSG_NOSIGNAL);
        if (n > 0) return {IoStatus::Done, static_cast<uint32_t>(n)};
        if (n < 0 && (WouldBlock(errno) || errno == EINTR)) return {IoStatus::WouldBlock, 0};
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return {IoStatus::PeerClosed, 0};
        return {IoStatus::Failed, 0};
    }

    void Close(Socket socket) override {
        if (socket != kNoSocket) ::close(static_cast<int>(socket));
    }

    uint16_t LocalPort(Socket socket) override {
        sockaddr_in name;
        return LocalName(socket, &name) ? ntohs(name.sin_port) : 0;
    }

    uint32_t LocalAddress(Socket socket, char* buffer, uint32_t size) override {
        if (buffer == nullptr || size == 0) return 0;
        buffer[0] = '\0';
        sockaddr_in name;
        // A buffer under 16 bytes gets an empty text, never a shortened address.
        if (size < kAddressTextSize || !LocalName(socket, &name)) return 0;
        const uint32_t a = ntohl(name.sin_addr.s_addr);
        const int n = std::snprintf(buffer, size, "%u.%u.%u.%u", (a >> 24) & 0xFF,
                                    (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }

    void Yield() override { ::sched_yield(); }
};

PosixLayer g_posixLayer;
// Never null, as Install puts the POSIX layer in place of null. The pointer does not own its
// layer, so a double must outlive its installation.
Layer* g_layer = &g_posixLayer;

}  // namespace

Layer& Get() { return *g_layer; }

Layer* Install(Layer* layer) {
    Layer* previous = g_layer;
    g_layer = layer != nullptr ? layer : &g_posixLayer;
    return previous;
}

void SetEnabled(bool enabled) { g_enabled = enabled; }
bool IsEnabled() { return g_enabled; }

bool SetBindAddress(const char* address) {
    if (address == nullptr || address[0] == '\0') address = kDefaultBindAddress;
    const size_t length = std::strlen(address);
    // 15 characters pass and 16 are refused, leaving the earlier address in place. The text is not
    // parsed here; a malformed one fails when Listen is given it.
    if (length >= kAddressTextSize) return false;
    std::memcpy(g_bindAddress, address, length + 1);
    return true;
}

// Points at the shared buffer, so a later SetBindAddress changes the text a caller still holds.
const char* GetBindAddress() { return g_bindAddress; }

}  // namespace platform::net
