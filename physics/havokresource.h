#pragma once

// Physics resources: the handler that turns the bytes of the six physics
// resource types into a HavokResourceHeader (the named objects the data held)
// and back, the header's lookups and clones, and the finders that take an
// entity's attribute packet to its loaded physics data.
//
// Binary types ("HKO", "HKT", "HKR") are this system's binary physics data
// behind an optional versioning header; the XML types are its XML form (see
// docs/physics/data-format.md). Terrain types put their world objects into
// the physics manager's world while loaded.
//
// Main thread only. Failures: every check reports (assertion or kit report)
// and goes on as stated; data that cannot be read is refused whole: Load
// reports what is wrong and which resource it was, answers null and leaves
// nothing registered, alive or in the world.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "framework/core/resourcemanager/resourcehandler.h"

class AttributePacket;
struct LoadInfo;

namespace PhysicsKit {
class PointerRegistry;
class ReadSession;
class ReferencedObject;
class StreamReader;
}  // namespace PhysicsKit

using HavokObjectList = std::vector<PhysicsKit::ReferencedObject*>;

// The loaded object of one physics resource, shared by every entity that
// names it. Its objects belong to it (the registry's references); clones
// belong to whoever made them.
class HavokResourceHeader {
public:
    // The references an object read from the data holds once it is taken: the
    // registry's own.
    static constexpr int32_t NUM_INTERNAL_REFERENCES = 1;

    // Takes ownership of the session and adds a reference to the registry.
    HavokResourceHeader(PhysicsKit::ReadSession* session, PhysicsKit::PointerRegistry* registry);
    // Releases the registry reference first, then deletes the session.
    virtual ~HavokResourceHeader();
    HavokResourceHeader(const HavokResourceHeader&) = delete;
    HavokResourceHeader& operator=(const HavokResourceHeader&) = delete;

    // The resource's own objects in registry order (what every user walks).
    void GetObjects(HavokObjectList& out) const;
    // Every registry entry, own objects and external ones.
    void GetAllObjects(HavokObjectList& out) const;
    PhysicsKit::ReferencedObject* FindObject(const char* name) const;
    // The registered name, or null (clones have none).
    const char* GetObjectName(const PhysicsKit::ReferencedObject* object) const;
    // A new object built from the named one's construction info; the caller
    // owns its one reference. Null when there is no such object or its class
    // cannot be cloned (a kit warning).
    PhysicsKit::ReferencedObject* CloneObject(const char* name) const;
    // Appends one entry to `clones` per entry of `objects`: bodies and
    // constraints cloned (one reference each, the caller's), everything else
    // shared. Cloned constraints are joined to the cloned bodies; one whose
    // body has no clone is released and its entry is null.
    void CloneObjects(const HavokObjectList& objects, HavokObjectList& clones) const;
    // The named object's references besides the registry's; 0 when absent.
    int32_t GetUseCount(const char* name) const;
    // Finishes the resource's objects in the world; called by whoever adds
    // them.
    void FixUpBackPointers() const;

private:
    PhysicsKit::ReadSession* m_session;
    PhysicsKit::PointerRegistry* m_registry;
};

// The handler of the six physics resource types, owned by the physics
// manager. Holds one reference on its allocator.
class HavokResource : public CResourceHandler {
public:
    enum : uint32_t { FORMAT_BINARY = 0, FORMAT_XML = 1 };
    static constexpr uint8_t EXPECTED_BINARY_DATA_FORMAT_VERSION = 5;
    // Object lists are walked with a 16-bit index.
    static constexpr size_t kMaxObjects = 65535;

    explicit HavokResource(Zu::Allocator::IAllocator* pAllocator);
    ~HavokResource() override;

    void* Load(const char* pName, const char* pType, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pSize) override;
    bool Unload(const char* pType, void* pObject) override;

    // Resources loaded and not yet unloaded through this handler.
    size_t GetLoadedCount() const { return m_loaded.size(); }

    // Each refuses (reports, answers null or false) data it cannot read; the
    // load path is used in reports.
    HavokResourceHeader* Stream(LoadInfo& loadInfo, uint32_t* pSize, uint32_t format, const char* pPath);
    // Steps past the versioning header of binary data. False (reported) when
    // its declared size is below the header's five bytes or past the data.
    static bool StripVersioningHeader(uint8_t** ppBuffer, uint32_t* pStreamSize, uint32_t format);
    static HavokResourceHeader* ReadObjects(PhysicsKit::StreamReader* stream, uint32_t format, const char* pPath);
    static void AddToWorld(HavokResourceHeader* pHeader, bool setFilterInfo, uint32_t layer);
    static void RemoveFromWorld(HavokResourceHeader* pHeader);

private:
    Zu::Allocator::IAllocator* m_pAllocator;
    std::vector<const HavokResourceHeader*> m_loaded;
};

// The loaded header of the first resource of the kind that the packet's
// system commands name (binary type first, then its XML twin), or null.
HavokResourceHeader* FindPhysicsData(const AttributePacket* pPacket);
HavokResourceHeader* FindRagdollPhysicsData(const AttributePacket* pPacket);
HavokResourceHeader* FindTerrainPhysicsData(const AttributePacket* pPacket);
