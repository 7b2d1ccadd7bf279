// The physics resource handler: the six type names, reading a resource's
// bytes into a header, and terrain in and out of the world.

#include "physics/havokresource.h"

#include <cstring>
#include <string>

#include "common/report.h"
#include "physics/collisionfilter.h"
#include "physics/physicsassert.h"
#include "physics/physicsmanager.h"
#include "physics/physicsobjectregistry.h"
#include "physics/terrainlistener.h"
#include "platform/physics/kitpacket.h"
#include "vandre/src/qvstream.h"

namespace {

using PhysicsKit::ReferencedObject;

// The kit's report ids for what a physics resource can hold or lack.
constexpr uint32_t kReportWorldObjectRead = 0x61423412;
constexpr uint32_t kReportUnexpectedRawPacket = 0x13d8766d;
// Raised by RemoveFromWorld for a null entry in a resource's object list; the walk then goes on
// with the next entry.
constexpr uint32_t kReportRemoveNullObject = 0x56688846;

constexpr uint32_t kTerrainLayer = 1;
// Goes into the filter info of a body whatever layer AddToWorld is given; kTerrainLayer is only
// what Load passes as that layer.
constexpr uint32_t kTerrainMaterial = 31;

// One row steers the whole life of a resource: format picks the packet reader and whether a
// versioning header is looked for, terrain whether Load puts the objects into the world and Unload
// takes them out.
struct TypeName {
    const char* name;
    uint32_t format;
    bool terrain;
};

// Registered (and unregistered) in this order. The names differ from one
// another, so the order they are compared in cannot change which one a type
// matches.
constexpr TypeName kTypes[] = {
    {"HKO", HavokResource::FORMAT_BINARY, false},
    {"HKT", HavokResource::FORMAT_BINARY, true},
    {"HKR", HavokResource::FORMAT_BINARY, false},
    {"qvID_HAVOK_XML_DATA", HavokResource::FORMAT_XML, false},
    {"qvID_HAVOK_XML_RAGDOLL_DATA", HavokResource::FORMAT_XML, false},
    {"qvID_HAVOK_XML_TERRAIN_DATA", HavokResource::FORMAT_XML, true},
};

// Exact, case-sensitive match; null for an unknown name. pType must not be null, since strcmp
// would read through it, so both callers check first. The result points into the static table and
// needs no release.
const TypeName* FindType(const char* pType) {
    for (const TypeName& t : kTypes) {
        if (std::strcmp(t.name, pType) == 0) return &t;
    }
    return nullptr;
}
constexpr uint8_t kVersioningMagic[3] = {0x48, 0x6B, 0x78};
// Three magic bytes, then the header's whole size at index 3 and the format version at index 4.
// The size counts these five bytes as well.
constexpr uint32_t kVersioningFixedBytes = 5;

// The report that names what was refused; the check that failed has
// reported already.
void Refuse(const char* pPath, const std::string& what) {
    ReportError("Physics resource %s refused: %s\n", pPath != nullptr ? pPath : "(no path)", what.c_str());
}

// What adding a resource to the world, or taking it out, walks: the
// resource's objects, the manager's world and its terrain listener. False
// when there is no resource or no world.
struct WorldWalk {
    HavokObjectList objects;
    PhysicsManager* manager = nullptr;
    PhysicsKit::World* world = nullptr;
    TerrainListener* listener = nullptr;
};
// On true, manager and world are set, but the listener may still be null and has to be checked
// before use.
bool BeginWorldWalk(const HavokResourceHeader* pHeader, WorldWalk& walk) {
    walk.manager = PhysicsManager::GetSingletonPtr();
    walk.world = walk.manager != nullptr ? walk.manager->GetWorld() : nullptr;
    if (pHeader == nullptr || walk.world == nullptr) return false;
    pHeader->GetObjects(walk.objects);
    walk.listener = walk.manager->GetTerrainListener();
    return true;
}

}  // namespace

// ---- life ----

HavokResource::HavokResource(Zu::Allocator::IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    PHYSICS_ASSERT(pAllocator, "pAllocator");
    // The reference taken here is given back in the destructor; both test for null because the
    // assertion above only reports.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    for (const TypeName& t : kTypes) Register(t.name);
}

HavokResource::~HavokResource() {
    for (const TypeName& t : kTypes) Unregister(t.name);
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// ---- load and unload ----

void* HavokResource::Load(const char* /*pName*/, const char* pType, const char* pResourcePath, QvStream* pStream,
                          uint32_t size, uint32_t* pSize) {
    PHYSICS_ASSERT(pType, "pType");
    PHYSICS_ASSERT(pResourcePath, "pResourcePath");
    PHYSICS_ASSERT(pStream, "pStream");
    if (pType == nullptr || pResourcePath == nullptr || pStream == nullptr) return nullptr;
    // An empty resource yields null with no report, before the type is even looked at.
    if (size == 0) return nullptr;

    const TypeName* type = FindType(pType);
    if (type == nullptr) {
        PHYSICS_ASSERT_MSG(false, "0", "HavokResource::Load doesn't support this Vandre type (%s)", pType);
        return nullptr;
    }
    LoadInfo loadInfo(pStream, size, m_pAllocator, Zu::Allocator::AllocParam());
    HavokResourceHeader* result = Stream(loadInfo, pSize, type->format, pResourcePath);
    // Only a header that was read completely gets here, so a refused resource never leaves some of
    // its objects in the world.
    if (result != nullptr && type->terrain) AddToWorld(result, true, kTerrainLayer);
    // Tests the block and not the result: Stream can fail after the block was filled, for example
    // on a bad versioning header, and the block must be freed then too.
    if (loadInfo.m_pData != nullptr) FreeStreamData(loadInfo.m_pData, m_pAllocator);
    loadInfo.m_pData = nullptr;
    if (result != nullptr) m_loaded.push_back(result);
    return result;
}

bool HavokResource::Unload(const char* pType, void* pObject) {
    // Needs the same type name the resource was loaded with: the name alone decides whether its
    // objects are taken out of the world. An unknown or null name gives false, a null object with
    // a known name gives true.
    const TypeName* type = pType != nullptr ? FindType(pType) : nullptr;
    if (type == nullptr) return false;
    auto* header = static_cast<HavokResourceHeader*>(pObject);
    if (header == nullptr) return true;
    // Must come before the delete below, because the walk asks the header for its objects.
    if (type->terrain) RemoveFromWorld(header);
    for (auto it = m_loaded.begin(); it != m_loaded.end(); ++it) {
        if (*it == header) {
            m_loaded.erase(it);
            break;
        }
    }
    delete header;
    return true;
}

// Turns the stream's bytes into a header in stages, each of which refuses with its own text and
// returns null. The data block stays in loadInfo and belongs to the caller on success and failure
// alike.
HavokResourceHeader* HavokResource::Stream(LoadInfo& loadInfo, uint32_t* pSize, uint32_t format, const char* pPath) {
    // A size the stream cannot give is refused before the block is taken.
    const bool fits = loadInfo.m_pStream != nullptr && loadInfo.m_readSize <= _qvStreamBytesLeft(loadInfo.m_pStream);
    // When the size does not fit, nothing is read and RET_SHORT_READ stands in as the result, so
    // both failures share one path; fits then picks the text. With 80 bytes left, a size of 100 is
    // refused and a size of 80 is read.
    const uint32_t result = fits ? GetDataFromStream(loadInfo) : uint32_t(RET_SHORT_READ);
    PHYSICS_ASSERT(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    if (result != RET_SUCCESS) {
        Refuse(pPath, fits ? "its data could not be read from the stream"
                           : "its size " + std::to_string(loadInfo.m_readSize) + " is past the end of the stream");
        return nullptr;
    }
    // Local copies on purpose: stripping moves buffer forward, while loadInfo.m_pData must keep
    // the block's start for FreeStreamData.
    auto* buffer = static_cast<uint8_t*>(loadInfo.m_pData);
    uint32_t streamSize = loadInfo.m_readSize;
    if (!StripVersioningHeader(&buffer, &streamSize, format)) {
        Refuse(pPath, "the versioning header's size is below its five bytes or past the end of the data");
        return nullptr;
    }
    // Reading makes many kit objects: it runs as one operation.
    PhysicsKit::MemoryOperation operation(PhysicsKit::kMemoryClassStream, "reading physics data");
    if (!operation) {
        Refuse(pPath, "the physics memory is exhausted");
        return nullptr;
    }
    auto* reader = new PhysicsKit::MemoryStreamReader(buffer, streamSize);
    HavokResourceHeader* header = nullptr;
    // Catches data that was nothing but a versioning header, which stripping lets through with
    // zero bytes left.
    if (!reader->IsOk()) {
        PHYSICS_ASSERT_MSG(false, "0", "HavokResource::Stream is invalid or does not contain any data.");
        Refuse(pPath, "no data follows the versioning header");
    } else {
        header = ReadObjects(reader, format, pPath);
    }
    reader->RemoveReference();
    // Written only on success; after a refusal the caller's value is untouched.
    if (header != nullptr && pSize != nullptr) *pSize = 4;
    return header;
}

// Moves the caller's pointer and size past the header. With 100 bytes and a size byte of 8, the
// pointer advances by 8 and 92 bytes remain. False means the size byte is unusable; data without a
// header is no failure and comes back unchanged.
bool HavokResource::StripVersioningHeader(uint8_t** ppBuffer, uint32_t* pStreamSize, uint32_t format) {
    PHYSICS_ASSERT(ppBuffer, "ppBuffer");
    PHYSICS_ASSERT(ppBuffer == nullptr || *ppBuffer != nullptr, "*ppBuffer");
    PHYSICS_ASSERT(pStreamSize, "pStreamSize");
    if (ppBuffer == nullptr || *ppBuffer == nullptr || pStreamSize == nullptr) return false;
    if (format != FORMAT_BINARY) return true;  // XML has no versioning header

    const uint8_t* buff = *ppBuffer;
    // The length test must stay first: it keeps memcmp, and the reads of bytes 3 and 4 below,
    // inside the data.
    if (*pStreamSize < kVersioningFixedBytes || std::memcmp(buff, kVersioningMagic, sizeof kVersioningMagic) != 0) {
        // Read from its first byte all the same.
        PHYSICS_ASSERT(0 == EXPECTED_BINARY_DATA_FORMAT_VERSION, "0 == EXPECTED_BINARY_DATA_FORMAT_VERSION");
        return true;
    }
    // A mismatched version is read all the same.
    PHYSICS_ASSERT(buff[4] == EXPECTED_BINARY_DATA_FORMAT_VERSION, "buff[4] == EXPECTED_BINARY_DATA_FORMAT_VERSION");
    // A single byte, so a header can be at most 255 bytes long.
    const uint32_t versioningHeaderSize = buff[3];
    PHYSICS_ASSERT(*pStreamSize >= versioningHeaderSize, "*pStreamSize >= versioningHeaderSize");
    // A size below the fixed fields would leave them to be read as packets.
    if (versioningHeaderSize < kVersioningFixedBytes || versioningHeaderSize > *pStreamSize) return false;
    *ppBuffer += versioningHeaderSize;
    *pStreamSize -= versioningHeaderSize;
    return true;
}

namespace {

// Reads every packet of a checked stream into the session's registry.
// False, with `error`, when an object or tree code could not be taken.
bool ReadPackets(PhysicsKit::ReadSession& session, PhysicsKit::PacketReader& reader, std::string& error) {
    using PhysicsKit::Packet;
    // Holds the reference each TakeTreeCode gave until the loop is over, so a code stays alive
    // while later packets may still need it.
    std::vector<PhysicsKit::BvTreeCode*> codes;
    bool ok = true;
    // Once ok is false no further packet is fetched. Failures set the flag rather than return, so
    // that the current packet and the gathered codes are still released below.
    while (Packet* packet = ok ? session.ReadNextPacket(reader) : nullptr) {
        if (packet->GetType() == Packet::OBJECT) {
            ReferencedObject* s = session.TakeObject(*packet);
            if (s == nullptr) {
                ok = false;
                error = std::string("object '") + packet->GetName() + "' could not be created";
            } else {
                // Only reports; an object with another count is kept and reading goes on.
                PHYSICS_ASSERT(s->GetReferenceCount() == HavokResourceHeader::NUM_INTERNAL_REFERENCES,
                               "HavokResourceHeader::NUM_INTERNAL_REFERENCES == s->getReferenceCount()");
                // Compares the class itself, not IsA, so a class derived from World would not be
                // warned about. The object stays in the registry either way.
                if (&s->GetClass() == &PhysicsKit::World::s_class) {
                    PhysicsKit::RaiseWarning(kReportWorldObjectRead,
                                             "A world object was read from input stream.  This probably means "
                                             "the data was not correctly exported.",
                                             __FILE__, __LINE__);
                }
            }
        } else if (packet->GetType() == Packet::RAW) {
            // A raw packet that is not tree code raises the assertion below but leaves ok true: it
            // is skipped and the resource still loads.
            if (PhysicsKit::ReadSession::IsTreeCode(*packet)) {
                PhysicsKit::BvTreeCode* code = session.TakeTreeCode(*packet);
                if (code == nullptr) {
                    ok = false;
                    error = std::string("tree code '") + packet->GetName() + "' could not be registered";
                } else {
                    codes.push_back(code);
                }
            } else {
                const std::string text = std::string("strcmp(\"") + packet->GetInfo() +
                                         "\", \"moppcode\") == 0\nUnexpected raw packet";
                PhysicsKit::RaiseAssert(kReportUnexpectedRawPacket, text.c_str(), __FILE__, __LINE__);
            }
        }
        packet->RemoveReference();
    }
    // The session and the shapes that use them hold their own references.
    for (PhysicsKit::BvTreeCode* code : codes) code->RemoveReference();
    return ok;
}

}  // namespace

// Builds a registry and a session on it, picks a packet reader by format, lets ReadPackets fill
// the registry and wraps session and registry in a header. The stream stays the caller's to
// release. Null after a refusal, which has then been reported.
HavokResourceHeader* HavokResource::ReadObjects(PhysicsKit::StreamReader* stream, uint32_t format, const char* pPath) {
    using PhysicsKit::BinaryPacketReader;
    PHYSICS_ASSERT(stream, "stream");
    if (stream == nullptr) return nullptr;
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    PhysicsObjectRegistry* classes = manager != nullptr ? manager->GetObjectRegistry() : nullptr;
    PHYSICS_ASSERT(classes, "PhysicsManager::GetSingleton().GetObjectRegistry()");
    if (classes == nullptr) {
        Refuse(pPath, "there is no physics manager to read it against");
        return nullptr;
    }

    PhysicsKit::MemoryOperation operation(PhysicsKit::kMemoryClassBaseClass, "reading physics data");
    if (!operation) {
        Refuse(pPath, "the physics memory is exhausted");
        return nullptr;
    }
    auto* registry = new PhysicsKit::PointerRegistry();
    auto* session = new PhysicsKit::ReadSession(*classes, *registry);
    // Stays null for an unknown format; the checks below then take the ordinary failure path with
    // the text set there.
    PhysicsKit::PacketReader* reader = nullptr;
    std::string error;
    if (format == FORMAT_BINARY) {
        auto* binary = new BinaryPacketReader(stream, *session, pPath);
        // Has to run before the first packet is read. The assertion only reports the result;
        // IsValid below decides whether reading starts.
        const BinaryPacketReader::HeaderResult verifyResult = binary->VerifyHeader();
        PHYSICS_ASSERT(verifyResult == BinaryPacketReader::HEADER_VALID,
                       "verifyResult == hkBinarySerializerReader::HEADER_VALID");
        // Data without this format's magic is most often the kit's own.
        if (verifyResult == BinaryPacketReader::HEADER_BAD_MAGIC)
            error = binary->GetError() + " (data in the physics kit's own format is not read)";
        reader = binary;
    } else if (format == FORMAT_XML) {
        reader = new PhysicsKit::XmlPacketReader(stream, *session, pPath);
    } else {
        PHYSICS_ASSERT(false, "0");
        error = "unknown data format " + std::to_string(format);
    }

    bool ok = reader != nullptr && reader->IsValid();
    // Keeps a text set earlier, so the fuller bad-magic message is not replaced by the reader's
    // plain one.
    if (reader != nullptr && !ok && error.empty()) error = reader->GetError();
    if (ok) ok = ReadPackets(*session, *reader, error);
    // The reader was built on the session, so it goes first, before the session can be deleted on
    // failure.
    if (reader != nullptr) reader->RemoveReference();
    if (ok) {
        HavokObjectList own;
        registry->GetOwnObjects(own);
        // Counted once everything is read, and the limit itself is allowed: exactly kMaxObjects
        // passes, one more refuses the whole resource.
        ok = own.size() <= kMaxObjects;
        if (!ok) error = std::to_string(own.size()) + " objects, more than " + std::to_string(kMaxObjects);
    }
    if (!ok) {
        Refuse(pPath, error);
        registry->RemoveReference();
        delete session;
        return nullptr;
    }
    // From here the session is the header's, so this path does not delete it as the failure path
    // does. The registry's reference from its creation is dropped right after.
    auto* resourceHeader = new HavokResourceHeader(session, registry);
    registry->RemoveReference();
    PHYSICS_ASSERT(resourceHeader, "resourceHeader");
    return resourceHeader;
}

// ---- terrain in the world ----

void HavokResource::AddToWorld(HavokResourceHeader* pHeader, bool setFilterInfo, uint32_t layer) {
    WorldWalk w;
    if (!BeginWorldWalk(pHeader, w)) return;
    for (ReferencedObject* object : w.objects) {
        // Resources also hold objects that do not go into the world by themselves; the manager
        // tells them apart and they are passed over.
        if (!w.manager->IsWorldObject(object)) continue;
        w.world->Add(object);
        // Phantoms, constraints and other objects are finished once added; the listener and the
        // filter info concern rigid bodies only.
        if (!object->GetClass().IsA(PhysicsKit::RigidBody::s_class)) continue;
        auto* body = static_cast<PhysicsKit::RigidBody*>(object);
        if (w.listener != nullptr && w.listener->IsStorageMeshTerrain(body)) w.listener->Attach(body);
        // Set once the body is in the world.
        if (setFilterInfo)
            body->GetCollidable()->SetCollisionFilterInfo(CollisionFilter::MakeFilterInfo(layer, kTerrainMaterial, 0));
    }
    // Done once, after the whole list has been added.
    pHeader->FixUpBackPointers();
}

void HavokResource::RemoveFromWorld(HavokResourceHeader* pHeader) {
    using namespace PhysicsKit;
    WorldWalk w;
    if (!BeginWorldWalk(pHeader, w)) return;
    for (ReferencedObject* object : w.objects) {
        // Checked before GetClass, which needs an object; one null entry does not stop the others
        // from being removed.
        if (object == nullptr) {
            RaiseAssert(kReportRemoveNullObject, "obj != HK_NULL\nCan't remove a null object from the world.",
                        __FILE__, __LINE__);
            continue;
        }
        const ClassInfo& cls = object->GetClass();
        // The class picks the matching removal call, and an object of none of the four classes is
        // ignored. IsWorldObject is not asked here, unlike in AddToWorld.
        if (cls.IsA(RigidBody::s_class)) {
            auto* body = static_cast<RigidBody*>(object);
            // Mirrors AddToWorld, which attaches after adding: the listener is detached while the
            // body is still in the world.
            if (w.listener != nullptr && w.listener->IsStorageMeshTerrain(body)) w.listener->Detach(body);
            w.world->RemoveEntity(body);
        } else if (cls.IsA(Phantom::s_class)) {
            w.world->RemovePhantom(static_cast<Phantom*>(object));
        } else if (cls.IsA(Constraint::s_class)) {
            w.world->RemoveConstraint(static_cast<Constraint*>(object));
        } else if (cls.IsA(Action::s_class)) {
            w.world->RemoveAction(static_cast<Action*>(object));
        }
    }
}
