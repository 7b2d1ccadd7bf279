#pragma once

// The host link: a TCP connection to the development computer, on which the
// level editor and the other tools run. The console listens and accepts one
// tool connection at a time; every packet travels as one engine stream. A
// read stream covers the payload of the next incoming packet (the shell
// hands it to the chunk dispatcher); a write stream of a declared size sends
// one outgoing packet. Debug and Release builds only.
//
// Wire words are 32-bit little-endian. Host to console: payload size, skip
// size, the payload (engine chunks), then `skip` bytes that are dropped.
// Console to host: a length word (4 + declared size), then the payload.
//
// A reader can never read past the payload; closing its stream consumes the
// rest of the payload and the skip bytes. At most one read stream and one
// write stream are open at a time. Writes are refused (null stream) until
// the host has sent its first packet.
//
// A peer that closes its side, fails, or stalls inside a header, a packet or
// a send for longer than the stall time-out (platform clock) is dropped: the
// packet state is cleared, the caller sees a short read, a null stream or a
// failed close, and the next open accepts a new peer. A packet or skip size
// above the packet cap drops the peer with a report.
//
// Main thread only; sockets are non-blocking and waits yield between tries.

#include <cstdint>

#include "platform/net/net.h"
#include "vandre/src/qvstream.h"

struct QvFrame;
class Guid;

typedef uint32_t (*NetTimeFunction)();

enum : uint32_t {
    NETSTREAM_READCACHESIZE = 32768,
    WRITECACHESIZE = 32768,
    // The tool link's port.
    NETSTREAM_TOOL_PORT = 5610,
    NETSTREAM_LISTEN_BACKLOG = 5,
    // The largest payload or skip size a peer may declare, until set.
    NETSTREAM_DEFAULT_MAX_PACKET_BYTES = 64u << 20,
    // How long a peer may keep a header, packet or send waiting, until set.
    NETSTREAM_DEFAULT_STALL_TIMEOUT_MS = 5000,
    NETSTREAM_IPADDRESS_SIZE = 16,
};

class INetStream {
public:
    virtual ~INetStream() = default;
    // 1 when the link listens (on the bound port, which GetPort answers),
    // else 0 and the link stays stopped. The time function is not used.
    virtual int32_t Start(uint32_t port, NetTimeFunction timeFunction) = 0;
    // Closes both sockets and releases the network layer; can start again.
    virtual void Stop() = 0;
    // A read stream over the next packet's payload, or null: no complete
    // header waiting, no connection, a stream still open, or an error.
    virtual QvStream* OpenReadStream() = 0;
    // A write stream for one packet of `size` payload bytes, or null.
    virtual QvStream* OpenWriteStream(uint32_t size) = 0;
    // Copies the address text (cut to size - 1 and terminated); answers the
    // characters copied, 0 for a size of 0 or a null buffer.
    virtual uint32_t GetIPAddress(char* buffer, uint32_t size) = 0;
    virtual uint32_t GetPort() = 0;
};

struct NetStreamData {
    uint32_t Port;
    platform::net::Socket ListenSocket;
    platform::net::Socket ClientSocket;
    uint32_t PacketPos;    // payload bytes handed to the reader
    uint32_t PacketSize;   // payload of the open packet; 0: none
    uint32_t PacketSkip;   // bytes after the payload, dropped at close
    uint32_t CachePos;     // read position in the read cache
    uint32_t CachedBytes;  // valid bytes in the read cache
    uint32_t WCachePos;    // fill level of the write cache
    uint32_t WPacketSize;  // length word of the outgoing packet; 0: none
    QvStream* ReadStream;
    QvStream* WriteStream;
    char IPAddress[NETSTREAM_IPADDRESS_SIZE];
};

// 64-byte aligned, so that the caches start on cache lines.
class alignas(64) NetStream final : public INetStream {
public:
    NetStream();
    // Does not stop the link: the owner calls Stop first.
    ~NetStream() override = default;

    // A new, unstarted link (64-byte aligned), or null.
    static NetStream* Create();
    // Deletes a link made by Create; null is ignored.
    static void Destroy(INetStream* stream);

    int32_t Start(uint32_t port, NetTimeFunction timeFunction) override;
    void Stop() override;
    QvStream* OpenReadStream() override;
    QvStream* OpenWriteStream(uint32_t size) override;
    uint32_t GetIPAddress(char* buffer, uint32_t size) override;
    uint32_t GetPort() override { return m_data.Port; }

    // Settings: the packet cap (payload and skip sizes) and the stall time-out.
    void SetMaxPacketBytes(uint32_t bytes) { m_maxPacketBytes = bytes; }
    void SetStallTimeoutMs(uint32_t ms) { m_stallTimeoutMs = ms; }

    const NetStreamData& GetData() const { return m_data; }
    bool HostHeard() const { return m_hostHeard != 0; }

private:
    bool AcceptIfNeeded();
    uint32_t ReadPacketHeader();
    bool FillCache();
    bool ReceiveExact(uint8_t* buffer, uint32_t count, bool idleAtStart, bool* idle);
    uint32_t SendAll(const uint8_t* bytes, uint32_t count);
    void DropClient(const char* reason);
    bool Stalled(uint32_t sinceMs) const;

    static uint32_t CacheRead(void* self, void* buffer, uint32_t length);
    static bool Skip(void* self, uint32_t count);
    static void ReadClose(void* self);
    static bool CacheWrite(void* self, const void* buffer, uint32_t length);
    static void WriteClose(void* self);

    uint8_t ReadCache[NETSTREAM_READCACHESIZE];
    uint8_t WriteCache[WRITECACHESIZE];
    // Handed to the engine at every open, which keeps its own copy.
    QvStreamCustom m_custom;
    NetStreamData m_data;
    uint8_t m_hostHeard;
    bool m_layerStarted;
    uint32_t m_maxPacketBytes;
    uint32_t m_stallTimeoutMs;
};

// The main tool link, statically constructed; the shell opens, polls and
// closes it, and the messages below go through it.
extern NetStream* g_pNetStream;

namespace QVS {

// "QVS::SendTransform": the frame's world matrix and the object's GUID (or
// sixteen zero bytes). Nothing is sent for a null frame or one without a
// world matrix.
void SendTransform(QvFrame* frame, const Guid* guid);
// "QVS::DebugMessage": the text, sent with the engine's tracing off. Has the
// debug-output callback's signature; nothing is sent for null.
void SendDebugMessage(const char* text);
// "QVS::FileSave": a 100-byte record (name bound 32, location bound 64, byte
// count) and the bytes. Nothing is sent for a null name or data.
void SendFileSave(const char* name, const char* location, const void* data, uint32_t size);

}  // namespace QVS
