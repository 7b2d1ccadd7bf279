// The binary reader and writer, the checks every reader shares, and the read
// session.
#include "platform/physics/kitpacket.h"

#include <cstring>

#include "platform/physics/kitcodec.h"
#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

// Turns a stream of framed packets into registered objects and writes such streams back out.
// VerifyHeader first walks the whole stream, decoding each object into a throwaway record, and
// notes where the usable packets lie; ReadPacket then hands those out one by one as copies.
// ReadSession decodes a packet again, this time against the registry's real objects, creates the
// object and registers it. The writers run the other way, keeping a map from object to name so
// that pointers go out as names, which is why a pointed-at object needs its name before the object
// that refers to it is written.
const ClassInfo PacketReader::s_class = {"PacketReader", &ReferencedObject::s_class};
const ClassInfo BinaryPacketReader::s_class = {"BinaryPacketReader", &PacketReader::s_class};
const ClassInfo XmlPacketReader::s_class = {"XmlPacketReader", &PacketReader::s_class};
const ClassInfo PacketWriter::s_class = {"PacketWriter", &ReferencedObject::s_class};
const ClassInfo BinaryPacketWriter::s_class = {"BinaryPacketWriter", &PacketWriter::s_class};
const ClassInfo XmlPacketWriter::s_class = {"XmlPacketWriter", &PacketWriter::s_class};

namespace {

constexpr uint8_t kMagic[4] = {'H', 'P', 'H', 'Y'};
constexpr uint32_t kFormatVersion = 1;
// Magic, version, packet count and a reserved word, four bytes each.
constexpr size_t kHeaderBytes = 16;
// One type byte, three filler bytes and a four-byte payload size, which does not count these eight
// bytes.
constexpr size_t kFrameBytes = 8;
// The exporter's versioning header: "Hkx", its own size, the format version.
constexpr uint8_t kVersioningMagic[3] = {0x48, 0x6B, 0x78};
// Three magic bytes, this size byte, the format byte and three zero bytes that Finish adds, so the
// header after it starts at offset 8.
constexpr uint8_t kVersioningHeaderSize = 8;
constexpr uint8_t kVersioningFormat = 5;


// Resolves against the names a checked stream has shown so far: the pointer
// stands in for an object that does not exist yet, so it is only ever tested
// against null (the classes' checks never look through a pointer).
class DryResolver : public PointerResolver {
public:
    using Links = std::vector<std::pair<std::string, std::string>>;
    DryResolver(const std::unordered_map<std::string, const ClassInfo*>& seen,
                const PointerRegistry& registry, Links& links)
        : m_seen(seen), m_registry(registry), m_links(links) {}
    // Names from the stream are looked up before those of the session's registry. For a stream
    // name the class comes from the packet that declared it, for a registry name from the live
    // object, and either must be, or derive from, `wanted` when one is given.
    bool Resolve(const char* member, const char* name, const ClassInfo* wanted, ReferencedObject*& object,
                 std::string& error) const override {
        const ClassInfo* cls = nullptr;
        ReferencedObject* known = nullptr;
        const auto it = m_seen.find(name);
        if (it != m_seen.end()) {
            cls = it->second;
        } else if (m_registry.Find(name, known)) {
            cls = &known->GetClass();
        } else {
            error = std::string("refers to '") + name + "', which no earlier packet names";
            return false;
        }
        if (wanted != nullptr && cls != nullptr && !cls->IsA(*wanted)) {
            error = std::string("refers to '") + name + "', a " + cls->name + ", where a " +
                    wanted->name + " is needed";
            return false;
        }
        object = &ZeroVector::Get();
        // Kept in the order the decoder met them; CheckObject uses the member names to find a
        // joint's two bodies and a world's lists.
        m_links.emplace_back(member, name);
        return true;
    }

private:
    // The resolver holds references, so the map, the registry and the list must outlive it;
    // CheckObject keeps it on the stack for a single decode.
    const std::unordered_map<std::string, const ClassInfo*>& m_seen;
    const PointerRegistry& m_registry;
    Links& m_links;
};

// Resolves against the session's registry: the objects themselves.
class RegistryResolver : public PointerResolver {
public:
    explicit RegistryResolver(const PointerRegistry& registry) : m_registry(registry) {}
    bool Resolve(const char*, const char* name, const ClassInfo* wanted, ReferencedObject*& object,
                 std::string& error) const override {
        if (!m_registry.Find(name, object)) {
            error = std::string("refers to '") + name + "', which is not registered";
            return false;
        }
        if (wanted != nullptr && !object->GetClass().IsA(*wanted)) {
            error = std::string("refers to '") + name + "', which is not a " + wanted->name;
            // Find has already filled in the object, so it is cleared here to keep a pointer of
            // the wrong class from reaching the record.
            object = nullptr;
            return false;
        }
        return true;
    }

private:
    const PointerRegistry& m_registry;
};

// Gives a packet its own memory, independent of the reader's bytes. A size of 0 still allocates
// one byte, so the block is not null, and the copy is left out because `data` may then point past
// the end.
std::unique_ptr<uint8_t[]> CopyBlock(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(block.get(), data, size);
    return block;
}

}  // namespace

// ---- what every reader shares ----

PacketReader::PacketReader(StreamReader* stream, ReadSession& session, const char* source)
    : m_stream(stream), m_session(session), m_source(source != nullptr ? source : "physics data") {
    // Held until the destructor, because m_bytes may point straight into a memory stream's data.
    if (m_stream != nullptr) m_stream->AddReference();
}

PacketReader::~PacketReader() {
    if (m_stream != nullptr) m_stream->RemoveReference();
}

// Leaves m_bytes and m_byteCount describing the rest of the stream. A memory stream is viewed in
// place; another kind is drained into m_copy, and m_bytes is set only after the last insert, since
// growing the vector would move the data.
bool PacketReader::LoadBytes() {
    if (m_stream == nullptr || !m_stream->IsOk()) return Fail(-1, nullptr, "the stream is invalid or holds no data");
    if (m_stream->GetClass().IsA(MemoryStreamReader::s_class)) {
        const auto* memory = static_cast<const MemoryStreamReader*>(m_stream);
        m_bytes = memory->Remaining();
        m_byteCount = memory->RemainingSize();
    } else {
        uint8_t block[4096];
        for (size_t n; (n = m_stream->Read(block, sizeof block)) > 0;) {
            // Tested before the insert, so m_copy does not grow past the cap however long the
            // stream runs.
            if (m_copy.size() + n > kMaxStreamBytes) return Fail(-1, nullptr, "the data is larger than 256 MiB");
            m_copy.insert(m_copy.end(), block, block + n);
        }
        m_bytes = m_copy.data();
        m_byteCount = m_copy.size();
    }
    // This is the size test for a memory stream; the copying branch has already made its own.
    if (m_byteCount > kMaxStreamBytes) return Fail(-1, nullptr, "the data is larger than 256 MiB");
    if (m_byteCount == 0) return Fail(-1, nullptr, "the stream holds no data");
    return true;
}

// Marks the reader refused and returns false so that a check can end with `return Fail(...)`. An
// index of -1 stands for the stream as a whole: index 2 and name "box" give "source: packet 2
// 'box': what", while -1 gives "source: what".
bool PacketReader::Fail(int packetIndex, const char* name, const std::string& what) {
    m_valid = false;
    m_error = m_source + ": ";
    if (packetIndex >= 0) {
        m_error += "packet " + std::to_string(packetIndex);
        if (name != nullptr && *name != '\0') m_error += std::string(" '") + name + "'";
        m_error += ": ";
    }
    m_error += what;
    KIT_WARN_MSG(kReportStream, m_error.c_str());
    return false;
}

// A trial run of what TakeObject does later: the same decoding, but with DryResolver and without
// calling create. The name enters m_seen only at the end, so an object can refer to earlier
// packets but not to itself or to later ones.
bool PacketReader::CheckObject(const char* name, const char* className, const uint8_t* data,
                               uint32_t size, int packetIndex) {
    // An empty name is how a null pointer is written (see NameOf), so an object cannot have it.
    if (*name == '\0') return Fail(packetIndex, name, "an object without a name");
    ReferencedObject* existing = nullptr;
    // The name must be new both in this stream and in the session, because TakeObject registers it
    // in that same registry.
    if (m_seen.count(name) != 0 || m_session.GetObjects().Find(name, existing)) {
        return Fail(packetIndex, name, "a second object of this name");
    }
    const ClassInfo* info = m_session.GetClasses().FindClass(className);
    if (info == nullptr) return Fail(packetIndex, name, std::string("unknown class '") + className + "'");
    RecordBuffer record(*info);
    std::string error;
    DryResolver::Links links;
    DryResolver resolver(m_seen, m_session.GetObjects(), links);
    if (!DecodeRecord(*info, data, size, resolver, record.Get(), error)) {
        return Fail(packetIndex, name, error);
    }
    if (info->functions->check != nullptr && !info->functions->check(record.Get(), error)) {
        return Fail(packetIndex, name, std::string(info->name) + ": " + error);
    }
    // Link is private to PacketReader, so the resolver in the unnamed namespace collects plain
    // pairs, which are converted here.
    std::vector<Link> named;
    for (auto& l : links) named.push_back(Link{l.first, l.second});
    if (info->IsA(Constraint::s_class)) {
        std::pair<std::string, std::string> bodies;
        for (const Link& l : named) {
            if (l.member == "entityA") bodies.first = l.name;
            if (l.member == "entityB") bodies.second = l.name;
        }
        // Remembered for a later world packet: CheckWorldLinks needs to know which bodies the
        // joint connects, and no joint object exists yet to ask.
        m_joints[name] = bodies;
    }
    if (info->IsA(World::s_class) && !CheckWorldLinks(named, error)) return Fail(packetIndex, name, error);
    m_seen.emplace(name, info);
    // A world's fixed body may be referred to by later packets.
    if (info->IsA(World::s_class)) m_seen.emplace(FixedBodyName(name), &RigidBody::s_class);
    return true;
}

// Relies on the links arriving with the rigid bodies ahead of the constraints, as `bodies` fills
// up during the same pass. With bodies a and b listed, a joint between a and b passes, while one
// between a and c is refused.
bool PacketReader::CheckWorldLinks(const std::vector<Link>& links, std::string& error) {
    std::unordered_set<std::string> bodies, listed;
    for (const Link& l : links) {
        if (l.member != "rigidBodies" && l.member != "phantoms" && l.member != "constraints") continue;
        ReferencedObject* earlier = nullptr;
        bool inWorld = m_inWorld.count(l.name) != 0;
        if (m_seen.count(l.name) == 0 && m_session.GetObjects().Find(l.name.c_str(), earlier)) {
            const ClassInfo& c = earlier->GetClass();
            inWorld = (c.IsA(WorldObject::s_class) && static_cast<WorldObject*>(earlier)->GetWorld() != nullptr) ||
                      (c.IsA(Constraint::s_class) && static_cast<Constraint*>(earlier)->GetWorld() != nullptr);
        }
        // The insert fails for a name this world has already listed, which catches an object named
        // twice, even in two different lists.
        if (inWorld || !listed.insert(l.name).second) {
            error = "'" + l.name + "' is listed twice or is already in a world";
            return false;
        }
        if (l.member == "rigidBodies") bodies.insert(l.name);
        if (l.member == "constraints") {
            const auto joint = m_joints.find(l.name);
            if (joint == m_joints.end() || bodies.count(joint->second.first) == 0 ||
                bodies.count(joint->second.second) == 0) {
                error = "joint '" + l.name + "' joins bodies that are not in the world";
                return false;
            }
        }
    }
    // Stored after the whole list has passed, so that later worlds in the stream are compared with
    // it.
    m_inWorld.insert(listed.begin(), listed.end());
    return true;
}

bool PacketReader::CheckRawName(const char* name, int packetIndex) {
    if (*name == '\0') return Fail(packetIndex, name, "a tree code without a name");
    ReferencedObject* existing = nullptr;
    if (m_seen.count(name) != 0 || m_session.GetObjects().Find(name, existing))
        return Fail(packetIndex, name, "a second entry of this name");
    // Recorded under the tree code class, so a later object's pointer to this name passes the
    // resolver's class test.
    m_seen.emplace(name, &BvTreeCode::s_class);
    return true;
}

// ---- binary reader ----

BinaryPacketReader::BinaryPacketReader(StreamReader* stream, ReadSession& session, const char* source)
    : PacketReader(stream, session, source) {}

// Runs once; later calls return the stored result. m_valid becomes true only at the very end, so
// ReadPacket gives nothing before this has succeeded.
BinaryPacketReader::HeaderResult BinaryPacketReader::VerifyHeader() {
    if (m_verified) return m_result;
    m_verified = true;
    m_result = HEADER_UNREADABLE;
    if (!LoadBytes()) return m_result;

    ByteReader in(m_bytes, m_byteCount);
    bool versioned = false;
    if (m_byteCount >= 5 && std::memcmp(m_bytes, kVersioningMagic, 3) == 0) {
        const uint8_t size = m_bytes[3];
        // The size counts from the first magic byte, so it covers at least the magic, the size
        // itself and the format byte, five in all.
        if (size < 5 || size > m_byteCount) {
            m_result = HEADER_TRUNCATED;
            Fail(-1, nullptr, "the versioning header is longer than the data");
            return m_result;
        }
        in.Skip(size);
        versioned = true;
    }
    if (in.Left() < kHeaderBytes) {
        // Too few bytes for a full header: if our magic is there the data was cut, otherwise it is
        // another format, and the versioning header tells the kit's own data from unknown data.
        const bool ours = in.Left() >= 4 && std::memcmp(in.Here(), kMagic, 4) == 0;
        m_result = ours ? HEADER_TRUNCATED : (versioned ? HEADER_KIT_FORMAT : HEADER_BAD_MAGIC);
        Fail(-1, nullptr, ours ? "the header is cut short" : "not physics data of this format");
        return m_result;
    }
    if (std::memcmp(in.Here(), kMagic, 4) != 0) {
        m_result = versioned ? HEADER_KIT_FORMAT : HEADER_BAD_MAGIC;
        Fail(-1, nullptr, versioned ? "the data is in the physics kit's own format, which is not read: "
                                      "export it in this system's physics data format"
                                    : "bad magic: not physics data");
        return m_result;
    }
    uint32_t magic, version, count, reserved;
    // The four reads need no test, as at least kHeaderBytes are known to be left.
    in.U32(magic), in.U32(version), in.U32(count), in.U32(reserved);
    if (version != kFormatVersion) {
        m_result = HEADER_BAD_VERSION;
        Fail(-1, nullptr, "unknown format version " + std::to_string(version));
        return m_result;
    }
    // Bounds the loop by what could fit: with 80 bytes left, at most 10 packet headers are
    // possible. Dividing avoids the overflow that multiplying a large count could cause.
    if (count > kMaxPacketCount || count > in.Left() / kFrameBytes) {
        m_result = HEADER_TRUNCATED;
        Fail(-1, nullptr, "the packet count " + std::to_string(count) + " is past the data");
        return m_result;
    }
    // Set ahead of the loop so that each early return inside it reports a bad packet.
    m_result = HEADER_BAD_PACKET;
    for (uint32_t p = 0; p < count; ++p) {
        const int index = int(p);
        uint8_t type, zero[3];
        uint32_t size;
        if (!in.U8(type) || !in.U8(zero[0]) || !in.U8(zero[1]) || !in.U8(zero[2]) || !in.U32(size)) {
            Fail(index, nullptr, "the packet header is cut short");
            return m_result;
        }
        // The comma runs Fail for its report and then returns m_result, since Fail's bool is not a
        // HeaderResult.
        if (size % 4 != 0) return Fail(index, nullptr, "a payload size that is not a multiple of 4"), m_result;
        if (size > in.Left()) return Fail(index, nullptr, "the payload size is past the end of the data"), m_result;
        const size_t payload = in.Position();
        in.Skip(size);
        // A skipped packet gets no Frame, so ReadPacket does not return it, but it still counts in
        // the index used by reports.
        if (type != Packet::OBJECT && type != Packet::RAW) continue;  // other packets are skipped
        ByteReader body(m_bytes + payload, size);
        std::string name, info;
        if (!body.String(name) || !body.String(info)) {
            Fail(index, nullptr, "a name is cut short or has no NUL");
            return m_result;
        }
        if (type == Packet::OBJECT) {
            if (!CheckObject(name.c_str(), info.c_str(), body.Here(), uint32_t(body.Left()), index)) return m_result;
        } else {
            uint32_t rawSize;
            // The data may be followed by up to three padding bytes: a raw size of 5 in 8
            // remaining bytes leaves 3 and passes, 4 in 8 leaves 4 and fails. Testing rawSize
            // against Left first keeps the unsigned subtraction from wrapping.
            if (!body.U32(rawSize) || rawSize > body.Left() || body.Left() - rawSize >= 4) {
                Fail(index, name.c_str(), "the raw size does not match its packet");
                return m_result;
            }
            // Other raw packets are not registered by the session, so their names may repeat.
            if (info == kTreeCodeInfo && !CheckRawName(name.c_str(), index)) return m_result;
        }
        m_frames.push_back(Frame{type, payload, size});
    }
    if (in.Left() != 0) {
        Fail(int(count), nullptr, "bytes after the last packet");
        return m_result;
    }
    m_valid = true;
    m_result = HEADER_VALID;
    return m_result;
}

// Works from the frames VerifyHeader stored, which is why the strings and the raw size are read
// again without tests. The caller must release the returned packet.
Packet* BinaryPacketReader::ReadPacket() {
    if (!m_valid || m_next >= m_frames.size()) return nullptr;
    MemoryOperation operation(kMemoryClassStream, "reading a packet");
    if (!operation) {
        // Fail clears m_valid, so further calls return null too.
        Fail(int(m_next), nullptr, "the physics memory is exhausted");
        return nullptr;
    }
    const Frame& f = m_frames[m_next++];
    ByteReader body(m_bytes + f.payload, f.size);
    std::string name, info;
    body.String(name), body.String(info);
    StringPool& pool = m_session.GetStringPool();
    if (f.type == Packet::RAW) {
        uint32_t rawSize = 0;
        body.U32(rawSize);
        return new Packet(Packet::RAW, pool.Intern(name), pool.Intern(info), CopyBlock(body.Here(), rawSize),
                          rawSize);
    }
    return new Packet(Packet::OBJECT, pool.Intern(name), pool.Intern(info),
                      CopyBlock(body.Here(), body.Left()), uint32_t(body.Left()));
}

// ---- writers ----

PacketWriter::PacketWriter(StreamWriter* stream) : m_stream(stream) {
    if (m_stream != nullptr) m_stream->AddReference();
}

PacketWriter::~PacketWriter() {
    if (m_stream != nullptr) m_stream->RemoveReference();
}

void PacketWriter::AddExternal(const char* name, const ReferencedObject* object) {
    if (name != nullptr && object != nullptr) m_names[object] = name;
}

// Tells two cases apart that both leave `name` empty: a null pointer gives true, an object that
// has no name yet gives false, which the encoder can refuse.
bool PacketWriter::NameOf(const ReferencedObject* object, std::string& name) const {
    name.clear();
    if (object == nullptr) return true;
    const auto it = m_names.find(object);
    if (it == m_names.end()) return false;
    name = it->second;
    return true;
}

bool PacketWriter::WriteObject(const char* name, const ReferencedObject& object) {
    KIT_CHECK(name != nullptr && *name != '\0', false, kReportBadArgument);
    const ClassInfo& info = object.GetClass();
    if (info.functions == nullptr) {
        KIT_WARN_MSG(kReportBadArgument, (std::string(name) + ": class '" + info.name + "' cannot be stored").c_str());
        return false;
    }
    RecordBuffer record(info);
    info.functions->write(object, record.Get());
    return WriteRecord(name, info, record.Get(), object);
}

// Called once the packet is stored, so a failed write leaves no name behind. A world's fixed body
// gets its derived name here, matching the one CheckObject and TakeObject add when reading.
void PacketWriter::NoteWritten(const char* name, const ReferencedObject& object) {
    m_names[&object] = name;
    if (object.GetClass().IsA(World::s_class)) {
        const RigidBody* fixed = static_cast<const World&>(object).GetFixedBody();
        if (fixed != nullptr) m_names[fixed] = FixedBodyName(name);
    }
}

namespace {

// Adapts NameOf to the plain function and context pointer that EncodeRecord takes; the context is
// the writer itself.
bool WriterNameOf(const void* context, const ReferencedObject* object, std::string& name) {
    return static_cast<const PacketWriter*>(context)->NameOf(object, name);
}

}  // namespace

BinaryPacketWriter::BinaryPacketWriter(StreamWriter* stream, bool versioningHeader)
    : PacketWriter(stream), m_versioningHeader(versioningHeader) {}

namespace {
// Appends the packet header and body to `packets`. The size is taken from the finished body, so
// the body must be complete, padding included.
void Frame(std::vector<uint8_t>& packets, uint8_t type, ByteWriter& body) {
    ByteWriter frame;
    frame.U8(type), frame.U8(0), frame.U8(0), frame.U8(0);
    frame.U32(uint32_t(body.Size()));
    packets.insert(packets.end(), frame.Get().begin(), frame.Get().end());
    packets.insert(packets.end(), body.Get().begin(), body.Get().end());
}
}  // namespace

// The body is built separately and appended only after encoding succeeds, so a failure leaves
// m_packets and m_count as they were.
bool BinaryPacketWriter::WriteRecord(const char* name, const ClassInfo& info, const void* record,
                                     const ReferencedObject& object) {
    KIT_CHECK(name != nullptr && *name != '\0' && record != nullptr, false, kReportBadArgument);
    ByteWriter body;
    std::string error;
    bool ok = body.String(name) && body.String(info.name);
    if (!ok) error = "the name is longer than 65535 bytes";
    ok = ok && EncodeRecord(info, record, body, WriterNameOf, this, error);
    if (!ok) {
        KIT_WARN_MSG(kReportBadArgument, (std::string(name) + ": " + error).c_str());
        return false;
    }
    Frame(m_packets, Packet::OBJECT, body);
    ++m_count;
    NoteWritten(name, object);
    return true;
}

// Stores the true size ahead of the padded bytes, so 5 bytes of data occupy 8 and the reader can
// still recover the 5. It does not record a name: a caller whose later objects point at this data
// must call AddExternal.
bool BinaryPacketWriter::WriteRaw(const char* name, const char* info, const void* data, uint32_t size) {
    KIT_CHECK(name != nullptr && info != nullptr && (data != nullptr || size == 0), false, kReportBadArgument);
    ByteWriter body;
    if (!body.String(name) || !body.String(info)) {
        KIT_WARN_MSG(kReportBadArgument, "a raw packet's name or info is longer than 65535 bytes");
        return false;
    }
    body.U32(size);
    body.Bytes(data, size);
    body.Pad4();
    Frame(m_packets, Packet::RAW, body);
    ++m_count;
    return true;
}

// The header holds the packet count, so packets wait in m_packets until now and the header goes
// out first. The buffer is not emptied, so a second call would write the stream again.
bool BinaryPacketWriter::Finish() {
    ByteWriter head;
    if (m_versioningHeader) {
        head.Bytes(kVersioningMagic, 3);
        head.U8(kVersioningHeaderSize);
        head.U8(kVersioningFormat);
        head.U8(0), head.U8(0), head.U8(0);
    }
    head.Bytes(kMagic, 4);
    head.U32(kFormatVersion);
    head.U32(m_count);
    head.U32(0);
    if (m_stream == nullptr) return false;
    m_stream->Write(head.Get().data(), head.Size());
    m_stream->Write(m_packets.data(), m_packets.size());
    m_stream->Flush();
    return m_stream->IsOk();
}

// ---- read session ----

ReadSession::ReadSession(NameRegistry& classes, PointerRegistry& objects)
    : m_classes(classes), m_objects(objects) {
    NestedAllocations nested;  // a session always knows these two names
    auto* deactivator = new FakeRigidBodyDeactivator();
    m_objects.Register(kFakeDeactivatorName, deactivator, true);
    // The registry owns the deactivator through its own reference, so the creation reference is
    // dropped; the shared zero vector is registered as not owned.
    deactivator->RemoveReference();
    m_objects.Register(kZeroVectorName, &ZeroVector::Get(), false);
}

ReadSession::~ReadSession() {
    for (ReferencedObject* code : m_codes) code->RemoveReference();
}

// Takes packets in stream order, since a pointer resolves only to what is already registered.
// Objects taken before a failure stay in the registry.
bool ReadSession::ReadAll(PacketReader& reader, std::string& error) {
    if (!reader.IsValid()) {
        error = reader.GetError();
        return false;
    }
    while (Packet* packet = ReadNextPacket(reader)) {
        bool ok = true;
        if (packet->GetType() == Packet::OBJECT) {
            ok = TakeObject(*packet) != nullptr;
            if (!ok) error = std::string(packet->GetName()) + ": the object could not be created";
        } else if (IsTreeCode(*packet)) {
            BvTreeCode* code = TakeTreeCode(*packet);
            ok = code != nullptr;
            // Drops the caller's reference; the session's own in m_codes keeps the code alive.
            if (ok) code->RemoveReference();
            if (!ok) error = std::string(packet->GetName()) + ": a second entry of this name";
        }
        // Released before the failure return, so both outcomes give the packet back.
        packet->RemoveReference();
        if (!ok) return false;
    }
    return true;
}

// Goes through the entries in registry order, so an object must be registered after those it
// points at, or WriteObject fails to name them.
bool WriteRegistry(PacketWriter& writer, const PointerRegistry& registry) {
    for (size_t i = 0; i < registry.GetEntryCount(); ++i) {
        const char* name = registry.GetEntryName(i);
        const ReferencedObject* object = registry.GetEntryObject(i);
        const ClassInfo& cls = object->GetClass();
        // A world's fixed body is owned by the registry but comes into being with its world, so
        // writing it as an object would make a second one under the same name on reading.
        const bool fixedBody = cls.IsA(RigidBody::s_class) && static_cast<const RigidBody*>(object)->IsFixedBodyOfWorld();
        if (cls.IsA(BvTreeCode::s_class)) {
            const auto* code = static_cast<const BvTreeCode*>(object);
            if (!writer.WriteRaw(name, kTreeCodeInfo, code->GetData(), code->GetSize())) return false;
            // WriteRaw keeps no name, and shapes written later need one for their pointer to this
            // code.
            writer.AddExternal(name, object);
        } else if (!registry.IsEntryOwned(i) || cls.functions == nullptr || fixedBody) {
            writer.AddExternal(name, object);
        } else if (!writer.WriteObject(name, *object)) {
            return false;
        }
    }
    return true;
}

Packet* ReadSession::ReadNextPacket(PacketReader& reader) { return reader.ReadPacket(); }

// On success the returned pointer is borrowed: the registry holds the reference. Decoding or
// creation failures are reported with the packet's name; a name already taken returns null after
// the new object has been released.
ReferencedObject* ReadSession::TakeObject(Packet& packet) {
    if (packet.GetType() != Packet::OBJECT) return nullptr;
    // The object and everything it makes are one operation.
    KIT_CHECK_MEMORY(kMemoryClassBaseClass, "reading an object", nullptr);
    const ClassInfo* info = m_classes.FindClass(packet.GetInfo());
    std::string error;
    ReferencedObject* object = nullptr;
    if (info == nullptr) {
        error = std::string("unknown class '") + packet.GetInfo() + "'";
    } else {
        RecordBuffer record(*info);
        RegistryResolver resolver(m_objects);
        if (DecodeRecord(*info, packet.GetData(), packet.GetSize(), resolver, record.Get(), error)) {
            object = info->functions->create(record.Get(), error);
        }
    }
    if (object == nullptr) {
        KIT_WARN_MSG(kReportBadArgument, (std::string(packet.GetName()) + ": " + error).c_str());
        return nullptr;
    }
    if (object->GetClass().IsA(WorldObject::s_class)) static_cast<WorldObject*>(object)->SetName(packet.GetName());
    // The registry's reference becomes the object's only one.
    const bool registered = m_objects.Register(packet.GetName(), object, true);
    if (registered && object->GetClass().IsA(World::s_class)) {
        RigidBody* fixed = static_cast<World*>(object)->GetFixedBody();
        // The fixed body's name is built on the spot, so it is interned to live in the session's
        // pool.
        m_objects.Register(m_pool.Intern(FixedBodyName(packet.GetName())), fixed, true);
    }
    object->RemoveReference();
    return registered ? object : nullptr;
}

bool ReadSession::RegisterExternal(const char* name, ReferencedObject* object) {
    return m_objects.Register(name, object, false);
}

bool ReadSession::IsTreeCode(const Packet& packet) {
    return packet.GetType() == Packet::RAW && std::strcmp(packet.GetInfo(), kTreeCodeInfo) == 0;
}

// The new code starts with one reference, which goes to the caller; a second is added for m_codes,
// because the external entry holds none. If the name is taken, dropping the first reference frees
// the code.
BvTreeCode* ReadSession::TakeTreeCode(Packet& packet) {
    KIT_CHECK_MEMORY(kMemoryClassShape, "reading a tree code", nullptr);
    const uint32_t size = packet.GetSize();
    auto* code = new BvTreeCode(packet.DetachData(), size);
    if (!RegisterExternal(packet.GetName(), code)) {
        code->RemoveReference();
        return nullptr;
    }
    code->AddReference();
    m_codes.push_back(code);
    return code;
}

}  // namespace PhysicsKit
