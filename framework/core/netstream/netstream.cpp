// The host link's sockets, packet framing and read and write caches.
#include "framework/core/netstream/netstream.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "platform/kernel/clock.h"
#include "vandre/src/plcore/qvbytes.h"

namespace net = platform::net;

namespace {

// Link notices go out under the stream code's subsystem (2).
constexpr uint32_t kLinkWarning = REPORT_WARNING | 2;
// An incoming packet starts with two little-endian words, the payload size and the number of skip
// bytes after the payload; neither counts the header. An outgoing packet has a single length word,
// which does count itself.
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kLengthWordSize = 4;
constexpr uint32_t kSkipPiece = 4096;

NetStream g_NetStream;

uint32_t NowMs() { return platform::kernel::MillisecondTicks(); }

}  // namespace

// Holds a constant address, so it is non-null even before the object behind it has been
// constructed.
NetStream* g_pNetStream = &g_NetStream;

NetStream::NetStream()
    : m_custom{},
      m_data{},
      m_hostHeard(0),
      m_layerStarted(false),
      m_maxPacketBytes(NETSTREAM_DEFAULT_MAX_PACKET_BYTES),
      m_stallTimeoutMs(NETSTREAM_DEFAULT_STALL_TIMEOUT_MS) {
    // The rest of the class tests its sockets against kNoSocket, so clearing the data is not
    // enough: both are set by name here and again in Stop.
    m_data.ListenSocket = net::kNoSocket;
    m_data.ClientSocket = net::kNoSocket;
}

NetStream* NetStream::Create() {
    return new (std::nothrow) NetStream;
}

// For links made by Create. The one behind g_pNetStream is a static object and must not be passed
// here.
void NetStream::Destroy(INetStream* stream) { delete stream; }

int32_t NetStream::Start(uint32_t port, NetTimeFunction) {
    if (m_layerStarted) Stop();
    m_data.Port = port;
    if (port > 0xFFFF || !net::Get().Startup()) return 0;
    // Set before listening, so that the Stop after a failed listen also gives back the Startup
    // that succeeded.
    m_layerStarted = true;

    net::ListenError error = net::ListenError::None;
    m_data.ListenSocket = net::Get().Listen(net::GetBindAddress(), static_cast<uint16_t>(port),
                                            NETSTREAM_LISTEN_BACKLOG, &error);
    if (m_data.ListenSocket == net::kNoSocket) {
        ReportPrintf(kLinkWarning, "Host link: cannot listen on %s port %u (%d)\n",
                     net::GetBindAddress(), port, static_cast<int>(error));
        Stop();
        return 0;
    }
    // Read back from the socket, so Port holds the port in use and not merely the one asked for.
    m_data.Port = net::Get().LocalPort(m_data.ListenSocket);
    m_data.IPAddress[0] = '\0';
    net::Get().LocalAddress(m_data.ListenSocket, m_data.IPAddress, sizeof m_data.IPAddress);
    return 1;
}

void NetStream::Stop() {
    net::Get().Close(m_data.ListenSocket);
    net::Get().Close(m_data.ClientSocket);
    // Overwrites both socket handles, so the closes have to come first.
    m_data = NetStreamData{};
    m_data.ListenSocket = net::kNoSocket;
    m_data.ClientSocket = net::kNoSocket;
    m_custom = QvStreamCustom{};
    if (m_layerStarted) net::Get().Cleanup();
    m_layerStarted = false;
    // After a restart, writing is refused again until a read stream has been opened.
    m_hostHeard = 0;
}

// The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
// gives 32 ms.
bool NetStream::Stalled(uint32_t sinceMs) const { return NowMs() - sinceMs > m_stallTimeoutMs; }

// Forgets the peer and the packet in progress but keeps the listening socket, so a later open can
// accept another host. ReadStream and WriteStream stay set: their holders still have to close
// them, and the close callbacks clear them. A null reason drops the peer without a notice.
void NetStream::DropClient(const char* reason) {
    if (reason != nullptr) ReportPrintf(kLinkWarning, "Host link: %s; dropping the host\n", reason);
    net::Get().Close(m_data.ClientSocket);
    m_data.ClientSocket = net::kNoSocket;
    m_data.PacketPos = 0;
    m_data.PacketSize = 0;
    m_data.PacketSkip = 0;
    m_data.CachePos = 0;
    m_data.CachedBytes = 0;
    m_data.WPacketSize = 0;
}

bool NetStream::AcceptIfNeeded() {
    if (m_data.ClientSocket != net::kNoSocket) return true;
    if (m_data.ListenSocket == net::kNoSocket) return false;
    // One host at a time: a new connection is taken only while there is no client socket.
    m_data.ClientSocket = net::Get().Accept(m_data.ListenSocket, nullptr);
    return m_data.ClientSocket != net::kNoSocket;
}

// Receives exactly `count` bytes. With `idleAtStart`, finding nothing at all
// is not an error: *idle is set and the answer is false with the peer kept.
bool NetStream::ReceiveExact(uint8_t* buffer, uint32_t count, bool idleAtStart, bool* idle) {
    uint32_t got = 0;
    uint32_t since = NowMs();
    while (got < count) {
        const net::IoResult r = net::Get().Receive(m_data.ClientSocket, buffer + got, count - got);
        switch (r.status) {
            case net::IoStatus::Done:
                got += r.bytes;
                since = NowMs();
                continue;
            case net::IoStatus::WouldBlock:
                // Only a wait before the first byte counts as idle. Once 3 of 8 header bytes have
                // come, giving up would lose them and the next read would start in mid-header, so
                // the loop waits for the other 5.
                if (idleAtStart && got == 0) {
                    *idle = true;
                    return false;
                }
                // `since` moves with each arrival, so the limit is on silence and not on the whole
                // transfer: a slow host that keeps sending is kept.
                if (Stalled(since)) {
                    DropClient("the host stalled inside a packet");
                    return false;
                }
                net::Get().Yield();
                continue;
            case net::IoStatus::PeerClosed:
                DropClient(nullptr);  // the host went away: the next open accepts a new one
                return false;
            case net::IoStatus::Failed:
                DropClient("receive failed");
                return false;
        }
    }
    return true;
}

// Answers the payload size with the first part of the payload already cached, or 0 when there is
// nothing to open: no data yet, an empty packet, or a peer that was dropped. The positions must be
// zero on entry, which ReadClose and DropClient see to.
uint32_t NetStream::ReadPacketHeader() {
    ZU_ASSERT_MSG(m_data.PacketSize == 0, "Packet size zero. Previous stream not closed?");
    ZU_ASSERT_MSG(m_data.PacketPos == 0, "Packet position zero. Previous stream not closed?");
    ZU_ASSERT_MSG(m_data.CachePos == 0, "Cache position zero. Previous stream not closed?");
    ZU_ASSERT_MSG(m_data.CachedBytes == 0, "Cached bytes zero. Previous stream not closed?");
    uint8_t header[kHeaderSize];
    bool idle = false;
    if (!ReceiveExact(header, kHeaderSize, true, &idle)) return 0;

    const uint32_t size = LoadLE32(header);
    const uint32_t skip = LoadLE32(header + 4);
    if (size > m_maxPacketBytes || skip > m_maxPacketBytes) {
        ReportPrintf(kLinkWarning,
                     "Host link: packet of %u bytes and %u skip bytes is beyond the cap of %u\n",
                     size, skip, m_maxPacketBytes);
        // The packet's body has not been read, so the place of the next header is lost and the
        // connection cannot go on.
        DropClient(nullptr);
        return 0;
    }
    if (size == 0) {
        // An empty packet opens nothing, but its skip bytes must go, or they
        // would be read as the next header.
        m_data.PacketSize = skip;
        m_data.PacketSkip = 0;
        if (skip > 0 && FillCache()) Skip(this, skip);
        m_data.PacketPos = m_data.PacketSize = m_data.CachePos = m_data.CachedBytes = 0;
        return 0;
    }
    m_data.PacketSize = size;
    m_data.PacketSkip = skip;
    return FillCache() ? m_data.PacketSize : 0;
}

bool NetStream::FillCache() {
    ZU_ASSERT_MSG(m_data.PacketSize != 0, "No data to cache");
    ZU_ASSERT_MSG(m_data.CachePos == 0, "Not at start of cache");
    ZU_ASSERT_MSG(m_data.CachedBytes == 0, "Bytes already cached");
    if (m_data.PacketPos > m_data.PacketSize) return false;
    // At the end of the packet this is 0: nothing is received and the answer is true with an empty
    // cache. CacheRead relies on that after taking the last byte.
    uint32_t count = m_data.PacketSize - m_data.PacketPos;
    if (count > NETSTREAM_READCACHESIZE) count = NETSTREAM_READCACHESIZE;
    if (!ReceiveExact(ReadCache, count, false, nullptr)) return false;
    m_data.CachedBytes = count;
    return true;
}

uint32_t NetStream::CacheRead(void* self, void* buffer, uint32_t length) {
    NetStream& link = *static_cast<NetStream*>(self);
    NetStreamData& d = link.m_data;
    const uint32_t left = d.PacketSize > d.PacketPos ? d.PacketSize - d.PacketPos : 0;
    // A null buffer or zero length asks how much is left. Skip bytes are not in that figure until
    // ReadClose adds them.
    if (buffer == nullptr || length == 0) return left;
    if (d.ClientSocket == net::kNoSocket) return 0;
    if (length > left) length = left;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    while (copied < length) {
        uint32_t n = d.CachedBytes - d.CachePos;
        if (n > length - copied) n = length - copied;
        std::memcpy(out + copied, link.ReadCache + d.CachePos, n);
        d.CachePos += n;
        d.PacketPos += n;
        copied += n;
        // Refilled as soon as it runs empty, not at the next read, so this call can wait for the
        // host even though its own bytes are already copied. If the refill fails, the peer has
        // been dropped and the count so far is returned.
        if (d.CachePos == d.CachedBytes) {
            d.CachePos = 0;
            d.CachedBytes = 0;
            if (!link.FillCache()) break;
        }
    }
    return copied;
}

bool NetStream::Skip(void* self, uint32_t count) {
    uint8_t piece[kSkipPiece];
    while (count > 0) {
        // Skipped bytes still have to be received, so they are read into a scratch buffer: 10000
        // bytes go as 4096, 4096 and 1808.
        const uint32_t n = count < kSkipPiece ? count : kSkipPiece;
        if (CacheRead(self, piece, n) != n) return false;
        count -= n;
    }
    return true;
}

void NetStream::ReadClose(void* self) {
    NetStream& link = *static_cast<NetStream*>(self);
    NetStreamData& d = link.m_data;
    // Makes the skip bytes part of the packet, so that one Skip clears the unread payload and them
    // together. With 10 payload bytes, 6 skip bytes and 4 bytes read, the size becomes 16 and 12
    // bytes are discarded, leaving the socket at the next header.
    d.PacketSize += d.PacketSkip;
    d.PacketSkip = 0;
    if (d.PacketPos != d.PacketSize && d.ClientSocket != net::kNoSocket &&
        !Skip(self, d.PacketSize - d.PacketPos))
        link.DropClient(nullptr);
    d.PacketPos = 0;
    d.PacketSize = 0;
    d.CachePos = 0;
    d.CachedBytes = 0;
    d.ReadStream = nullptr;
}

QvStream* NetStream::OpenReadStream() {
    ZU_ASSERT_MSG(m_data.PacketSize == 0 || m_data.ReadStream != nullptr, "Last read stream not closed");
    if (m_data.ReadStream != nullptr) {
        ZU_WARNING(false, "Currently, you are only allowed one read network stream.");
        return nullptr;
    }
    m_custom = QvStreamCustom{ReadClose, CacheRead, nullptr, Skip, this};
    if (!AcceptIfNeeded()) return nullptr;
    // With no header waiting this answers null at once, so the call can be repeated to poll the
    // link. Once a header has begun to arrive, it waits for the rest and for the first cache load.
    if (m_data.PacketSize == 0 && ReadPacketHeader() == 0) return nullptr;

    m_data.ReadStream = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMREAD, &m_custom);
    // From here on OpenWriteStream is allowed: the host has sent a packet of its own.
    if (m_data.ReadStream != nullptr) m_hostHeard = 1;
    return m_data.ReadStream;
}

// Sends everything or drops the client: the answer is `count` or 0, never a part. As in
// ReceiveExact, the stall time starts again with each piece that goes out.
uint32_t NetStream::SendAll(const uint8_t* bytes, uint32_t count) {
    uint32_t sent = 0;
    uint32_t since = NowMs();
    while (sent < count) {
        const net::IoResult r = net::Get().Send(m_data.ClientSocket, bytes + sent, count - sent);
        if (r.status == net::IoStatus::Done) {
            sent += r.bytes;
            since = NowMs();
            continue;
        }
        if (r.status == net::IoStatus::WouldBlock && !Stalled(since)) {
            net::Get().Yield();
            continue;
        }
        DropClient(r.status == net::IoStatus::WouldBlock ? "the host stopped taking data"
                   : r.status == net::IoStatus::PeerClosed ? nullptr
                                                           : "send failed");
        return 0;
    }
    return sent;
}

bool NetStream::CacheWrite(void* self, const void* buffer, uint32_t length) {
    NetStream& link = *static_cast<NetStream*>(self);
    NetStreamData& d = link.m_data;
    // A peer dropped during the write: the rest goes nowhere.
    if (d.ClientSocket == net::kNoSocket) return false;
    // The socket test above must come first: DropClient zeroes WPacketSize, so a write after a
    // lost peer would otherwise set off this assertion.
    ZU_ASSERT_MSG(d.WPacketSize != 0, "No data to cache");
    ZU_ASSERT_MSG(d.WCachePos < WRITECACHESIZE, "End of cache reached, max = %d",
                  static_cast<int>(WRITECACHESIZE));
    if (d.WPacketSize == 0 || d.WCachePos >= WRITECACHESIZE) return false;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        uint32_t n = WRITECACHESIZE - d.WCachePos;
        if (n > length) n = length;
        std::memcpy(link.WriteCache + d.WCachePos, in, n);
        d.WCachePos += n;
        in += n;
        length -= n;
        // Sent the moment it is full, so WCachePos is below WRITECACHESIZE whenever a write
        // begins. It is reset before the send, so after a failure WriteClose finds nothing left to
        // send.
        if (d.WCachePos == WRITECACHESIZE) {
            d.WCachePos = 0;
            if (link.SendAll(link.WriteCache, WRITECACHESIZE) != WRITECACHESIZE) return false;
        }
    }
    return true;
}

void NetStream::WriteClose(void* self) {
    NetStream& link = *static_cast<NetStream*>(self);
    NetStreamData& d = link.m_data;
    // The tail of a packet leaves only here; a stream that is not closed keeps its last bytes in
    // the cache.
    if (d.WCachePos != 0 && d.ClientSocket != net::kNoSocket)
        link.SendAll(link.WriteCache, d.WCachePos);
    d.WCachePos = 0;
    d.WPacketSize = 0;
    d.WriteStream = nullptr;
}

QvStream* NetStream::OpenWriteStream(uint32_t size) {
    if (!m_hostHeard) return nullptr;
    ZU_ASSERT_MSG(m_data.WPacketSize == 0 || m_data.WriteStream != nullptr, "Last write stream not closed");
    if (m_data.WriteStream != nullptr) {
        ZU_WARNING(false, "Currently, you are only allowed one write network stream.");
        return nullptr;
    }
    // Keeps the sum with the length word from wrapping to a small packet size.
    if (size > 0xFFFFFFFFu - kLengthWordSize) return nullptr;
    m_custom = QvStreamCustom{WriteClose, nullptr, CacheWrite, nullptr, this};
    if (!AcceptIfNeeded()) return nullptr;

    // Must be set before the length word is written, since CacheWrite refuses while it is 0. A
    // request for 95 bytes announces 99. The length is promised before the content, so the caller
    // has to write exactly `size` bytes.
    m_data.WPacketSize = kLengthWordSize + size;
    m_data.WCachePos = 0;
    m_data.WriteStream = QvStreamOpen(qvSTREAMCUSTOM, qvSTREAMWRITE, &m_custom);
    if (m_data.WriteStream == nullptr) {
        m_data.WPacketSize = 0;
        return nullptr;
    }
    uint8_t word[kLengthWordSize];
    StoreLE32(word, m_data.WPacketSize);
    if (!CacheWrite(this, word, kLengthWordSize)) {
        // WriteStream is cleared by WriteClose, so without this close the next open would be
        // refused.
        QvStreamClose(m_data.WriteStream, nullptr);
        return nullptr;
    }
    return m_data.WriteStream;
}

uint32_t NetStream::GetIPAddress(char* buffer, uint32_t size) {
    ZU_ASSERT_MSG(buffer != nullptr, "Invalid IP address buffer supplied");
    if (buffer == nullptr || size == 0) return 0;
    const uint32_t length = static_cast<uint32_t>(strnlen(m_data.IPAddress, sizeof m_data.IPAddress - 1));
    const uint32_t n = length < size ? length : size - 1;
    std::memcpy(buffer, m_data.IPAddress, n);
    buffer[n] = '\0';
    return n;
}
