#pragma once

// A socket layer in memory for host-link tests and fuzzing: scripted peers
// whose bytes arrive as the test feeds them, a record of everything sent,
// and a yield that can move the manual clock so that stalls time out
// without waiting. Installs itself on construction and restores the
// previous layer on destruction.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/net/net.h"

namespace test {

class ScriptedNetLayer : public platform::net::Layer {
public:
    ScriptedNetLayer();
    ~ScriptedNetLayer() override;

    bool Startup() override;
    void Cleanup() override { ++cleanups; }
    platform::net::Socket Listen(const char* address, uint16_t port, int32_t backlog,
                                 platform::net::ListenError* error) override;
    platform::net::Socket Accept(platform::net::Socket listener, bool* failed) override;
    platform::net::Socket Connect(const char*, uint16_t) override { return platform::net::kNoSocket; }
    platform::net::IoResult Receive(platform::net::Socket socket, void* buffer, uint32_t length) override;
    platform::net::IoResult Send(platform::net::Socket socket, const void* buffer, uint32_t length) override;
    void Close(platform::net::Socket socket) override;
    uint16_t LocalPort(platform::net::Socket socket) override;
    uint32_t LocalAddress(platform::net::Socket socket, char* buffer, uint32_t size) override;
    void Yield() override;

    // A new peer waits to be accepted; Feed and Hangup act on the newest.
    void AddPeer();
    void Feed(const std::vector<uint8_t>& bytes);
    // The peer closes its side once its fed bytes are read.
    void Hangup();
    // Whether the newest peer's socket was closed by the link.
    bool PeerClosedByLink() const;

    bool failStartup = false;
    bool failListen = false;
    uint32_t maxReceive = 0xFFFFFFFFu;  // bytes one Receive hands out at most
    uint32_t maxSend = 0xFFFFFFFFu;     // bytes one Send takes; 0: would block
    uint32_t yieldAdvanceMs = 0;        // manual clock step per Yield
    std::vector<uint8_t> sent;          // everything sent, in order
    std::vector<uint32_t> sendSizes;    // bytes taken per Send
    std::vector<uint32_t> receiveSizes; // bytes asked per Receive
    std::vector<uint16_t> listenPorts;  // the port of every Listen, in order
    int startups = 0, cleanups = 0, accepts = 0, yields = 0;
    uint16_t port = 5610;
    std::function<void()> onSend;       // runs at every Send

private:
    struct Peer {
        platform::net::Socket socket;
        std::deque<uint8_t> in;
        bool hungUp = false;
        bool accepted = false;
        bool closed = false;
    };
    Peer* Find(platform::net::Socket socket);

    std::deque<Peer> m_peers;
    platform::net::Socket m_listener = platform::net::kNoSocket;
    platform::net::Socket m_next = 100;
    platform::net::Layer* m_previous;
};

// A host-to-console packet: size, skip, payload, `skip` filler bytes.
std::vector<uint8_t> HostPacket(const std::vector<uint8_t>& payload, uint32_t skip);

}  // namespace test
