#pragma once

// Sockets for the development link to the host computer: a non-blocking TCP
// listener that accepts tool connections, and the receive and send calls the
// link spins on. Built in the Debug and Release configurations only; the
// Final program has no network code.
//
// The layer is off until the program switches it on (SetEnabled); while it is
// off Startup refuses and nothing opens a socket. Listeners bind to the
// configured address, 127.0.0.1 unless the program sets another, so a
// development kit is not reachable from other machines by accident.
//
// Every call returns at once: receive, send and accept tell "nothing now"
// (WouldBlock) apart from a peer that closed its side (PeerClosed) and from
// a failure. Sends never raise SIGPIPE. Any thread may call, but a socket
// belongs to one thread at a time. Tests install a double (Install).

#include <cstddef>
#include <cstdint>

namespace platform::net {

// A socket handle; kNoSocket stands for none.
typedef intptr_t Socket;
inline constexpr Socket kNoSocket = -1;

enum class IoStatus : int32_t {
    Done,        // `bytes` were moved (at least 1)
    WouldBlock,  // nothing can move now; try again later
    PeerClosed,  // the peer shut its side down (a receive of 0 bytes)
    Failed,      // any other error; the socket is of no further use
};

struct IoResult {
    IoStatus status;
    uint32_t bytes;
};

// Why a listener could not be made, in set-up order.
enum class ListenError : int32_t {
    None = 0,
    Socket = -1,    // no socket
    Bind = -2,      // the address or port cannot be had
    Listen = -3,
    NonBlock = -4,  // cannot be switched to non-blocking mode
};

class Layer {
public:
    virtual ~Layer() = default;

    // Takes the layer into use; false when the layer is switched off or the
    // system refuses. Each successful Startup is paired with one Cleanup.
    virtual bool Startup() = 0;
    virtual void Cleanup() = 0;

    // A non-blocking listener on `address` (dotted text) and `port` (0: the
    // system picks one) with the given backlog. kNoSocket and *error on
    // failure. The port bound is what LocalPort answers.
    virtual Socket Listen(const char* address, uint16_t port, int32_t backlog,
                          ListenError* error) = 0;
    // One waiting connection, made non-blocking; kNoSocket when none waits
    // (or on failure: *failed tells them apart when given).
    virtual Socket Accept(Socket listener, bool* failed) = 0;
    // A blocking connect to a listener (the host's side; tests and tools),
    // then made non-blocking. kNoSocket on failure.
    virtual Socket Connect(const char* address, uint16_t port) = 0;

    // At most `length` bytes (length 0 answers Done with 0 bytes).
    virtual IoResult Receive(Socket socket, void* buffer, uint32_t length) = 0;
    virtual IoResult Send(Socket socket, const void* buffer, uint32_t length) = 0;
    // Closes a socket; kNoSocket is ignored.
    virtual void Close(Socket socket) = 0;

    // The local port of a bound socket, 0 when unknown.
    virtual uint16_t LocalPort(Socket socket) = 0;
    // The local address of a bound socket as "a.b.c.d" in a buffer of at
    // least 16 bytes; an empty text when unknown. Answers the text's length.
    virtual uint32_t LocalAddress(Socket socket, char* buffer, uint32_t size) = 0;

    // Gives the rest of the time slice to other threads (between spins).
    virtual void Yield() = 0;
};

// The installed layer (the POSIX one until another is installed).
Layer& Get();
// Installs a layer (null restores the POSIX one); returns the previous one.
Layer* Install(Layer* layer);

// The program's switch; off at start. The POSIX layer's Startup refuses
// while it is off.
void SetEnabled(bool enabled);
bool IsEnabled();

// The address listeners bind to: "127.0.0.1" until set. A null or empty text
// restores the default; longer than 15 characters is refused (false).
bool SetBindAddress(const char* address);
const char* GetBindAddress();

}  // namespace platform::net
