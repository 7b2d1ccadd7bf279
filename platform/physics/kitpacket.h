#pragma once

// Readers and writers of physics data, binary (format 0) and XML (format 1),
// and the read session that turns packets into registered objects. The
// formats are stated in docs/physics/data-format.md.
//
// A reader checks the whole stream when it opens (binary: VerifyHeader; XML:
// the constructor): framing, class and member names, every value, every
// reference (to an earlier object of the stream or to a name the session
// already holds) and each class's own checks. Only a stream that passed gives
// packets; a refused one gives none and keeps its report in GetError(),
// naming the source and the packet. So a bad stream creates and registers
// nothing.
//
// Threads: main thread only. Failures: see each operation.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/physics/kitserial.h"

namespace PhysicsKit {

class ReadSession;
class World;

// Limits on what a stream may declare; larger data is refused.
inline constexpr uint32_t kMaxPacketCount = 65535;     // object lists use a 16-bit index
inline constexpr size_t kMaxStreamBytes = 256u << 20;  // 256 MiB
inline constexpr int kMaxXmlDepth = 32;
inline constexpr int kMaxRecordDepth = 8;              // structs within structs
// The info text of a raw packet that holds precomputed tree code.
inline constexpr const char* kTreeCodeInfo = "moppcode";

class PacketReader : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    // The next packet (the caller gets a reference), or null at the end and
    // for a stream that was refused.
    virtual Packet* ReadPacket() = 0;
    bool IsValid() const { return m_valid; }
    // The report of a refused stream ("<source>: packet <n> '<name>': what").
    const std::string& GetError() const { return m_error; }

protected:
    // `source` names the data in reports; `session` supplies the class records,
    // the names already registered and the string pool.
    PacketReader(StreamReader* stream, ReadSession& session, const char* source);
    ~PacketReader() override;
    // Pulls the whole stream into m_bytes (or views a memory stream in place);
    // false, with a report, when it is unreadable or above the size cap.
    bool LoadBytes();
    // Checks an object packet's member bytes against its class; adds its name
    // to the names known to later packets. False, with the report, on a fault.
    bool CheckObject(const char* name, const char* className, const uint8_t* data, uint32_t size,
                     int packetIndex);
    // A tree-code packet: its name must be new, like an object's, since
    // the session registers it beside them. False (and the reader invalid)
    // otherwise.
    bool CheckRawName(const char* name, int packetIndex);
    bool Fail(int packetIndex, const char* name, const std::string& what);

    StreamReader* m_stream;
    ReadSession& m_session;
    std::string m_source;
    const uint8_t* m_bytes = nullptr;
    size_t m_byteCount = 0;
    std::vector<uint8_t> m_copy;  // used when the stream is not a memory stream
    bool m_valid = false;
    std::string m_error;

private:
    struct Link {
        std::string member, name;
    };
    // A world adds its lists' objects when it is created: each may be in one
    // world only, and a joint's bodies must be in the same world.
    bool CheckWorldLinks(const std::vector<Link>& links, std::string& error);

    std::unordered_map<std::string, const ClassInfo*> m_seen;
    std::unordered_map<std::string, std::pair<std::string, std::string>> m_joints;
    std::unordered_set<std::string> m_inWorld;
};

// Format 0. The stream may begin with the versioning header ("Hkx", its size,
// the format version 5); the reader skips it.
class BinaryPacketReader : public PacketReader {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    enum HeaderResult : int32_t {
        HEADER_VALID = 0,
        HEADER_UNREADABLE = 1,    // no data, or above the size cap
        HEADER_KIT_FORMAT = 2,    // data in the physics kit's own format
        HEADER_BAD_MAGIC = 3,
        HEADER_BAD_VERSION = 4,
        HEADER_TRUNCATED = 5,
        HEADER_BAD_PACKET = 6,    // a packet failed its checks (see GetError)
    };
    BinaryPacketReader(StreamReader* stream, ReadSession& session, const char* source);
    // Checks the header and every packet; HEADER_VALID or the first fault.
    HeaderResult VerifyHeader();
    Packet* ReadPacket() override;

private:
    struct Frame {
        uint8_t type;
        size_t payload;
        uint32_t size;
    };
    std::vector<Frame> m_frames;
    size_t m_next = 0;
    bool m_verified = false;
    HeaderResult m_result = HEADER_UNREADABLE;
};

// Format 1: the document is read and checked as the reader is built.
class XmlPacketReader : public PacketReader {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    XmlPacketReader(StreamReader* stream, ReadSession& session, const char* source);
    ~XmlPacketReader() override;
    Packet* ReadPacket() override;

private:
    struct Document;
    Document* m_document = nullptr;
    size_t m_next = 0;
};

// Writers take objects in dependency order: whatever an object points at must
// have been written (or be an entry of `external`, written by name only).
class PacketWriter : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    // Writes an object of a class with a data record. False (nothing written)
    // for a class without one or a pointer to an object not yet written.
    bool WriteObject(const char* name, const ReferencedObject& object);
    // Writes `record`, a record of `info` (the object's class or one it
    // derives from), as an object packet of that class; later pointers to
    // `object` are written as `name`. False (nothing written) for a pointer
    // to an object not yet written.
    virtual bool WriteRecord(const char* name, const ClassInfo& info, const void* record,
                             const ReferencedObject& object) = 0;
    virtual bool WriteRaw(const char* name, const char* info, const void* data, uint32_t size) = 0;
    // Completes the stream; false when the output failed.
    virtual bool Finish() = 0;
    // Names objects written elsewhere (the session's pre-registered ones).
    void AddExternal(const char* name, const ReferencedObject* object);
    // The name a pointer is written as: "" for null, false when unknown.
    bool NameOf(const ReferencedObject* object, std::string& name) const;

protected:
    explicit PacketWriter(StreamWriter* stream);
    ~PacketWriter() override;
    void NoteWritten(const char* name, const ReferencedObject& object);

    StreamWriter* m_stream;
    std::unordered_map<const ReferencedObject*, std::string> m_names;
};

class BinaryPacketWriter : public PacketWriter {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    // With `versioningHeader`, the stream opens with the 8-byte versioning header.
    BinaryPacketWriter(StreamWriter* stream, bool versioningHeader);
    bool WriteRecord(const char* name, const ClassInfo& info, const void* record,
                     const ReferencedObject& object) override;
    bool WriteRaw(const char* name, const char* info, const void* data, uint32_t size) override;
    bool Finish() override;

private:
    bool m_versioningHeader;
    std::vector<uint8_t> m_packets;
    uint32_t m_count = 0;
};

class XmlPacketWriter : public PacketWriter {
    PHYSICSKIT_OBJECT(kMemoryClassStream)
public:
    explicit XmlPacketWriter(StreamWriter* stream);
    bool WriteRecord(const char* name, const ClassInfo& info, const void* record,
                     const ReferencedObject& object) override;
    bool WriteRaw(const char* name, const char* info, const void* data, uint32_t size) override;
    bool Finish() override;

private:
    std::string m_text;
};

// Reads packets into registered objects. Pre-registers the fake deactivator
// (owned) under "hkFakeRigidBodyDeactivator_SINGLETON" and the zero vector
// (external) under "hkVector4Zero_SINGLETON".
class ReadSession {
public:
    ReadSession(NameRegistry& classes, PointerRegistry& objects);
    ~ReadSession();
    ReadSession(const ReadSession&) = delete;
    ReadSession& operator=(const ReadSession&) = delete;

    // The reader's next packet (a reference for the caller), null at the end.
    Packet* ReadNextPacket(PacketReader& reader);
    // Creates the object of an object packet, names it, links its pointers and
    // registers it (owned: the registry's reference is its only one). A world
    // also registers its fixed body. Null, reported, when it cannot.
    ReferencedObject* TakeObject(Packet& packet);
    // Registers an object the data names but does not own (no reference).
    bool RegisterExternal(const char* name, ReferencedObject* object);
    // A raw "moppcode" packet's data block becomes a BvTreeCode registered
    // as an external entry under the packet's name. The session keeps a
    // reference of its own, so the entry stays valid for the session's life;
    // the caller gets the creation reference. Null when the name is taken.
    BvTreeCode* TakeTreeCode(Packet& packet);
    static bool IsTreeCode(const Packet& packet);
    // Whether a convex sweep shape was read (never: the layer has no such class).
    bool ReadConvexSweepShape() const { return false; }
    // Reads every packet: objects are taken, raw "moppcode" packets become
    // BvTreeCode external entries (kept alive by the session), other raw
    // packets are skipped. False, with the reader's report (or the failed
    // object's) in `error`, when the stream was refused or an object failed.
    bool ReadAll(PacketReader& reader, std::string& error);

    StringPool& GetStringPool() { return m_pool; }
    NameRegistry& GetClasses() { return m_classes; }
    PointerRegistry& GetObjects() { return m_objects; }

    static constexpr const char* kFakeDeactivatorName = "hkFakeRigidBodyDeactivator_SINGLETON";
    static constexpr const char* kZeroVectorName = "hkVector4Zero_SINGLETON";

private:
    NameRegistry& m_classes;
    PointerRegistry& m_objects;
    StringPool m_pool;
    std::vector<ReferencedObject*> m_codes;  // one reference each
};

// Writes a registry back out in its order: external tree codes as raw
// "moppcode" packets, owned objects as objects; the session's stand-ins and
// worlds' fixed bodies are named, not written. False when an object fails.
bool WriteRegistry(PacketWriter& writer, const PointerRegistry& registry);

// Writes `world` under `worldName` and, before it, every object it refers to
// (shapes, bodies, phantoms, constraints, the filter, materials, tree codes)
// in dependency order, each named by its class and a number. An object goes
// out through its own class record or, when its class has none, through the
// nearest class it derives from that has one (a game's phantom as the kit
// phantom it is built on). What no record holds (a class without one, the
// world's fixed body) is left out with everything that refers to it, except
// that the world's own lists just lose the entry; `skipped` gets one text
// per object left out. False when the writer refused an object.
bool WriteWorld(PacketWriter& writer, const World& world, const char* worldName,
                std::vector<std::string>& skipped);

// Decodes an object packet's member bytes into a constructed record of
// `info`. `resolve` maps a pointer's name (met in `member`) to the object; it
// returns false for an unknown name. False, with `error`, on any fault; the
// record then holds what was decoded so far (free it with FreeRecord).
struct PointerResolver {
    virtual ~PointerResolver() = default;
    virtual bool Resolve(const char* member, const char* name, const ClassInfo* wanted,
                         ReferencedObject*& object, std::string& error) const = 0;
};
bool DecodeRecord(const ClassInfo& info, const uint8_t* data, uint32_t size,
                  const PointerResolver& resolve, void* record, std::string& error);

}  // namespace PhysicsKit
