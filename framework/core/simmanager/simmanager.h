#pragma once

// The sim manager owns the simulated objects. Creation chunks (0x704, 0x71B)
// become objects through the class factory; every creation packet is stored
// per instance id and stream so that spawners can make further copies; every
// attribute handler is registered under its instance id and the stream that
// made it, and found, updated (0x705), deleted (0x70D, 0x70E, main-loop
// exits) and unloaded with its stream through here. It also owns the
// allocator every Base comes from.
//
// Memory: the two maps' nodes come from a pool group and the entity records
// from a pool of their own, all sized at construction. The entity-record
// pool hands out its lowest free slot, so TEntityIDs stay dense from 0; no
// slot from 666 up is handed out, since an id is also the entity's collision
// id and the numbers from 666 up are the ragdolls'. A creation or
// registration that finds no free node (or id) is reported and fails with
// every container as it was.
//
// Chunk payloads go into a capped heap buffer and are validated before
// anything reads them; a bad packet is reported (Sim error naming the chunk
// id) and creates, stores, updates or deletes nothing.
//
// Creation nests (a constructor may create further objects) up to 16 deep; a
// deeper creation is refused with a report. Main thread only.

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/attributehandler/attributehandler.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "vandre/src/qvchunk.h"

struct QvStream;
class FastPoolGroup;
class SimManagerEntityRecordPool;

// One use of one stream record; 0 is none.
typedef uint32_t HStream;
// The slot index of an entity's record; TENTITYID_NONE for none.
typedef uint32_t TEntityID;

// Message data that points at a value ("PtrMsgData<T>*").
template <class T>
struct PtrMsgData {
    T* m_pData;
};

extern CEventId iMsgPostSpawnInitialize;
extern CEventId iMsgSimManagerUnload;  // "SimManager_Unload"

// Called after every registration; null until the shell sets it.
typedef void (*EntityAddedCallbackFn)();
extern EntityAddedCallbackFn EntityAddedCallback;
// Installs the callback (null removes it).
void SetEntityAddedCallback(EntityAddedCallbackFn callback);

// May veto creations; the entity data manager installs itself.
class SpawnFilter {
public:
    virtual ~SpawnFilter() = default;
    virtual bool Filter(bool verdict, const Guid& instanceId) = 0;
};

// Takes the packets of a class that configures a manager instead of
// creating an object. Its result is not used.
typedef bool (*ClassHandler)(const char* pClassName, const Guid& instanceId, HStream stream,
                             const AttributePacket* pPacket);

struct SpawnRecord {
    Guid guid;
    HStream stream = 0;
};

struct PacketRecord {
    const AttributePacket* m_pPacket;
    HStream m_stream;
};

struct EntityRecord {
    CAttributeHandler* m_pEntity;
    HStream m_stream;
};

// An allocator over a fast pool group, for the two maps' nodes. Starts with
// one reference; the last Release destroys it (it is made with new). A
// request no pool can serve is reported and answered null.
class SimManagerPoolAllocator : public IAllocator {
public:
    SimManagerPoolAllocator(FastPoolGroup* pGroup);
    ~SimManagerPoolAllocator() override;
    void* Alloc(uint32_t size, AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;

private:
    FastPoolGroup* m_pGroup;
    uint32_t m_refCount;
};

class SimManager : public CEventHandler, public Singleton<SimManager> {
public:
    enum : uint32_t {
        MAX_SPAWN_STACK_DEPTH = 16,
        CREATE_ENTITY_CHUNK_ID = 0x704,
        UPDATE_ENTITY_CHUNK_ID = 0x705,
        DELETE_ENTITY_CHUNK_ID = 0x70D,
        DELETE_ALL_ENTITIES_CHUNK_ID = 0x70E,
        CREATE_ENTITY_ALT_CHUNK_ID = 0x71B,
        // Command 0 of the "Base" section: the creation flags.
        BASE_COMMAND_CREATION_FLAGS = 0,
        CREATION_FLAG_ON_ARRIVAL = 1,
        // Numbers from here up belong to the ragdolls: no entity gets one.
        FIRST_RESERVED_ENTITY_ID = 666,
        // Alignment of the pool regions: the global operator new[]'s.
        POOL_REGION_ALIGNMENT = 16,
    };
    static constexpr TEntityID TENTITYID_NONE = 0xFFFFFFFFu;
    static const ClassID s_baseSectionName;  // "Base"

    typedef std::multimap<Guid, PacketRecord, std::less<Guid>,
                          StlIAllocatorAdapter<std::pair<const Guid, PacketRecord>>>
        PacketMap;
    typedef std::multimap<Guid, CAttributeHandler*, std::less<Guid>,
                          StlIAllocatorAdapter<std::pair<const Guid, CAttributeHandler*>>>
        HandlerMap;
    typedef std::list<EntityRecord, StlIAllocatorAdapter<EntityRecord>> EntityList;
    typedef EntityList::const_iterator EntityListIterator;

    // Map nodes: `handlerCount` and `packetCount` of each; entity records:
    // `handlerCount`.
    SimManager(uint32_t handlerCount, uint32_t packetCount, IAllocator* pBaseAllocator);
    ~SimManager() override;

    void HandleEvents(const CMsg& msg) override;

    // Memory of objects.
    IAllocator* GetBaseAllocator() const { return m_pBaseAllocator; }

    // Creation (simmanager.cpp).
    CAttributeHandler* CreateEntity(const _QvChunkHeaderInfo& header, QvStream* pStream);
    // The payload of a creation chunk, already read: keep word then packet.
    CAttributeHandler* CreateEntity(const uint8_t* pPayload, uint32_t length, uint32_t chunkId);
    // The packet must be well formed (stored, or checked by the caller).
    CAttributeHandler* CreateEntityFromPacket(const AttributePacket* pPacket, HStream stream);
    CAttributeHandler* SpawnEntity(const Guid& instanceId, HStream stream);
    // False (reported, nothing changed) when no node is free.
    bool AddAttributeHandler(const Guid& instanceId, CAttributeHandler* pAttrHandler, HStream stream);
    bool AddSpawningAttributeHandler(const Guid& instanceId, CAttributeHandler* pAttrHandler);
    bool IsProcessingSpawnRequest(const Guid& instanceId) const;
    static bool IsValidInstanceId(const Guid& instanceId) { return instanceId != BAD_GUID; }

    // Configuration.
    void RegisterClassHandler(const char* pClassName, ClassHandler handler);
    ClassHandler FindClassHandler(const char* pClassName) const;
    void SetSpawnFilter(SpawnFilter& spawnFilter);
    void RemoveSpawnFilter(SpawnFilter& spawnFilter);
    void SetSpawnExclusionMask(uint32_t mask) { m_spawnExclusionMask = mask & ~uint32_t{CREATION_FLAG_ON_ARRIVAL}; }
    uint32_t GetSpawnExclusionMask() const { return m_spawnExclusionMask; }
    uint32_t GetSpawnCount() const { return m_spawnCount; }
    uint32_t GetStackDepth() const { return m_stackDepth; }

    // Lookup (simmanagerlookup.cpp).
    CAttributeHandler* FindEntity(const Guid& instanceId, const CAttributeHandler* pAfter) const;
    CAttributeHandler* FindAttributeHandler(const Guid& instanceId, const CAttributeHandler* pAfter) const;
    HStream GetEntityStream(const CAttributeHandler* pAttrHandler) const;
    TEntityID GetEntityUID(const CAttributeHandler* pAttrHandler) const;
    uint32_t GetEntityCapacity() const;
    void GetEntityListBegin(EntityListIterator& it) const { it = m_pEntityList->begin(); }
    bool IsEntityListEnd(const EntityListIterator& it) const { return it == m_pEntityList->end(); }
    static CAttributeHandler* GetIteratorEntity(const EntityListIterator& it) { return it->m_pEntity; }
    static HStream GetIteratorStream(const EntityListIterator& it) { return it->m_stream; }
    // The stored packets under an id, in order (for their users and tests).
    std::vector<PacketRecord> GetStoredPackets(const Guid& instanceId) const;
    uint32_t GetNumStoredPackets() const { return static_cast<uint32_t>(m_pAttrPackets->size()); }
    uint32_t GetNumEntities() const { return static_cast<uint32_t>(m_pEntityList->size()); }

    // Changes.
    void RemoveAttributeHandler(CAttributeHandler* pAttrHandler);
    void UpdateEntityAttributes(const _QvChunkHeaderInfo& header, QvStream* pStream);
    // An update packet already read and checked.
    void UpdateEntityAttributes(const AttributePacket* pUpdate);
    void DeleteEntity(const _QvChunkHeaderInfo& header, QvStream* pStream);
    void DeleteAttributeHandlers(const Guid& instanceId);
    void DeleteAllEntities();
    void DeleteTransientEntities();
    void UnloadStream(HStream stream);

    // Chunk handlers, registered by the constructor.
    static void CreateEntityChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream);
    static void UpdateEntityChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream);
    static void DeleteEntityChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream);
    static void DeleteAllEntitiesChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream);

    // Keeps a copy of a well-formed creation packet under its instance id
    // and the stream (done for every creation chunk); a failure is reported.
    void StorePacket(const AttributePacket* pPacket, HStream stream);

private:
    bool ShouldCreate(const AttributePacket* pPacket, const Guid& instanceId, bool onArrivalTest,
                      bool* pHasCreationFlags) const;
    bool PushSpawnRecord(const Guid& instanceId, HStream stream);
    void PopSpawnRecord();
    static HStream CurrentStreamHandle();
    // Destroys the handler of every listed record that `doomed` selects,
    // tolerating each destruction removing its own record.
    template <class Pred>
    void DeleteListed(Pred doomed);
    void RegisterChunks();
    static void UnregisterChunks();

    SpawnFilter* m_pSpawnFilter;
    uint32_t m_spawnExclusionMask;
    uint32_t m_spawnCount;
    PacketMap* m_pAttrPackets;
    HandlerMap* m_pAttrHdlrMap;
    EntityList* m_pEntityList;
    uint8_t* m_pPoolRegion;
    SimManagerPoolAllocator* m_pAllocator;
    SimManagerEntityRecordPool* m_pEntityListAllocator;
    std::vector<std::pair<const char*, ClassHandler>> m_classHandlers;
    uint8_t m_stackDepth;
    SpawnRecord m_spawnStack[MAX_SPAWN_STACK_DEPTH];
    IAllocator* m_pBaseAllocator;
};
