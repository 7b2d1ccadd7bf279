/*
 * Plays both the host and the network for link tests, with no real sockets involved. Socket
 * numbers come from one counter shared by listeners and peers, so a listener and a peer get
 * different ones. A test queues peers and bytes, Accept hands out the waiting peers in the order
 * they were added, and from then on Receive drains that peer's own queue while Send appends to one
 * log shared by all peers. Closed peers stay in the list with a flag set, which lets the test ask
 * about them afterwards.
 */
#include "tests/support/netdouble.h"

#include <cstring>

#include "platform/kernel/clock.h"
#include "tools/streamwriter/lebytes.h"

namespace net = platform::net;

namespace test {

// Install hands back the layer it replaces, so nested instances must be destroyed in reverse order
// of construction for the right one to return.
ScriptedNetLayer::ScriptedNetLayer() : m_previous(net::Install(this)) {}
ScriptedNetLayer::~ScriptedNetLayer() { net::Install(m_previous); }

bool ScriptedNetLayer::Startup() {
    ++startups;
    return !failStartup;
}

net::Socket ScriptedNetLayer::Listen(const char*, uint16_t port_, int32_t, net::ListenError* error) {
    listenPorts.push_back(port_);
    if (failListen) {
        if (error != nullptr) *error = net::ListenError::Bind;
        return net::kNoSocket;
    }
    if (error != nullptr) *error = net::ListenError::None;
    m_listener = m_next++;
    return m_listener;
}

net::Socket ScriptedNetLayer::Accept(net::Socket listener, bool* failed) {
    if (failed != nullptr) *failed = false;
    // m_listener is itself kNoSocket before Listen and after Close, so without the second test a
    // caller passing kNoSocket would match it.
    if (listener != m_listener || listener == net::kNoSocket) return net::kNoSocket;
    for (Peer& peer : m_peers) {
        if (peer.accepted) continue;
        peer.accepted = true;
        ++accepts;
        return peer.socket;
    }
    return net::kNoSocket;
}

ScriptedNetLayer::Peer* ScriptedNetLayer::Find(net::Socket socket) {
    for (Peer& peer : m_peers)
        if (peer.socket == socket && peer.accepted && !peer.closed) return &peer;
    return nullptr;
}

net::IoResult ScriptedNetLayer::Receive(net::Socket socket, void* buffer, uint32_t length) {
    // Logged ahead of the checks, so failed and zero-length reads are recorded too.
    receiveSizes.push_back(length);
    Peer* peer = Find(socket);
    if (peer == nullptr) return {net::IoStatus::Failed, 0};
    if (length == 0) return {net::IoStatus::Done, 0};
    if (peer->in.empty())
        return {peer->hungUp ? net::IoStatus::PeerClosed : net::IoStatus::WouldBlock, 0};
    // With 10 bytes queued, a length of 8 and maxReceive at 4, successive calls return 4, 4 and 2.
    uint32_t n = length < maxReceive ? length : maxReceive;
    if (n > peer->in.size()) n = static_cast<uint32_t>(peer->in.size());
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = peer->in.front();
        peer->in.pop_front();
    }
    return {net::IoStatus::Done, n};
}

net::IoResult ScriptedNetLayer::Send(net::Socket socket, const void* buffer, uint32_t length) {
    // Runs before the lookup, so a Hangup or Close made inside the hook already decides the result
    // of this Send.
    if (onSend) onSend();
    Peer* peer = Find(socket);
    if (peer == nullptr) return {net::IoStatus::Failed, 0};
    if (peer->hungUp) return {net::IoStatus::PeerClosed, 0};
    const uint32_t n = length < maxSend ? length : maxSend;
    // A zero-length send ends here as well; sendSizes therefore never holds a 0.
    if (n == 0) return {net::IoStatus::WouldBlock, 0};
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    sent.insert(sent.end(), in, in + n);
    sendSizes.push_back(n);
    return {net::IoStatus::Done, n};
}

void ScriptedNetLayer::Close(net::Socket socket) {
    if (socket == m_listener) m_listener = net::kNoSocket;
    for (Peer& peer : m_peers)
        if (peer.socket == socket) peer.closed = true;
}

uint16_t ScriptedNetLayer::LocalPort(net::Socket socket) { return socket == m_listener ? port : 0; }

uint32_t ScriptedNetLayer::LocalAddress(net::Socket, char* buffer, uint32_t size) {
    const char text[] = "127.0.0.1";
    // The text needs 10 bytes with its terminator: a size of 9 returns 0 and leaves the buffer
    // untouched, while 10 returns 9.
    if (size < sizeof text) return 0;
    std::memcpy(buffer, text, sizeof text);
    return sizeof text - 1;
}

void ScriptedNetLayer::Yield() {
    ++yields;
    if (yieldAdvanceMs > 0)
        platform::kernel::AdvanceClock(yieldAdvanceMs * platform::kernel::kClockUnitsPerMillisecond);
}

void ScriptedNetLayer::AddPeer() {
    Peer peer;
    peer.socket = m_next++;
    m_peers.push_back(std::move(peer));
}

void ScriptedNetLayer::Feed(const std::vector<uint8_t>& bytes) {
    // Bytes may be fed before the peer is accepted, or before one exists.
    if (m_peers.empty()) AddPeer();
    m_peers.back().in.insert(m_peers.back().in.end(), bytes.begin(), bytes.end());
}

void ScriptedNetLayer::Hangup() {
    if (!m_peers.empty()) m_peers.back().hungUp = true;
}

bool ScriptedNetLayer::PeerClosedByLink() const { return !m_peers.empty() && m_peers.back().closed; }

// A 3-byte payload with a skip of 2 gives 4 + 4 + 3 + 2 = 13 bytes; the size word counts the
// payload alone.
std::vector<uint8_t> HostPacket(const std::vector<uint8_t>& payload, uint32_t skip) {
    std::vector<uint8_t> bytes;
    PutLE32(bytes, static_cast<uint32_t>(payload.size()));
    PutLE32(bytes, skip);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.insert(bytes.end(), skip, 0xEE);
    return bytes;
}

}  // namespace test
