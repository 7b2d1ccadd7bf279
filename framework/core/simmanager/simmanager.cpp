// The sim manager's object, memory, messages and the road from a packet to a
// registered object.

#include "framework/core/simmanager/simmanager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/base.h"
#include "framework/core/memory/fastpool.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanagerpools.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "vandre/src/plcore/qvbytes.h"

CEventId iMsgPostSpawnInitialize;
CEventId iMsgSimManagerUnload;
// Null until someone sets it, and AddAttributeHandler checks for that before the call.
EntityAddedCallbackFn EntityAddedCallback = nullptr;

void SetEntityAddedCallback(EntityAddedCallbackFn callback) { EntityAddedCallback = callback; }

// ShouldCreate looks for the creation-flags command in this section of a packet.
const ClassID SimManager::s_baseSectionName = Base::s_classId;

namespace {

constexpr const char* kUnloadFormat = "PtrMsgData<HStream>*";
constexpr const char* kStreamEventFormat = "StreamEvent*";

// UnregisterChunks walks this list, so an id added to RegisterChunks must be added here too or its
// handler stays behind.
constexpr uint32_t kChunkIds[] = {SimManager::CREATE_ENTITY_CHUNK_ID, SimManager::UPDATE_ENTITY_CHUNK_ID,
                                  SimManager::DELETE_ENTITY_CHUNK_ID, SimManager::DELETE_ALL_ENTITIES_CHUNK_ID,
                                  SimManager::CREATE_ENTITY_ALT_CHUNK_ID};

// A region of `size` bytes from the global operator new[], or null.
uint8_t* NewRegion(uint64_t size) {
    // The upper limit keeps the later cast of the region size to 32 bits exact. A size of zero
    // counts as a failure, so a manager built for zero handlers throws std::bad_alloc.
    if (size == 0 || size > UINT32_MAX) return nullptr;
    return new (std::nothrow) uint8_t[size];
}

// Runs its action however the scope ends (the spawn record's pop).
template <class F>
class OnExit {
public:
    explicit OnExit(F action) : m_action(action) {}
    ~OnExit() { m_action(); }
    OnExit(const OnExit&) = delete;

private:
    F m_action;
};

}  // namespace

// ---------------------------------------------------------------- pools

SimManagerPoolAllocator::SimManagerPoolAllocator(FastPoolGroup* pGroup) : m_pGroup(pGroup), m_refCount(1) {}

// Deletes the pool group but not the memory its pools lie in; SimManager frees that region itself,
// after the last release.
SimManagerPoolAllocator::~SimManagerPoolAllocator() { delete m_pGroup; }

void* SimManagerPoolAllocator::Alloc(uint32_t size, AllocParam*) {
    // Asked first, so that exhaustion is a refusal the caller handles and
    // not the pools' fatal error.
    for (int32_t i = 0; i < m_pGroup->GetNumPools(); ++i) {
        const FastPool* pPool = m_pGroup->GetPool(i);
        // Any pool with large enough entries and a free one will do as proof that the group can
        // serve the request; the group then makes its own choice.
        if (pPool != nullptr && pPool->GetEntrySize() >= size && pPool->GetNumFree() > 0)
            return m_pGroup->Allocate(size);
    }
    ReportPrintf(SIM_REPORT_ERROR, "SimManager: no free node of %u bytes in the object map pools\n", size);
    return nullptr;
}

void SimManagerPoolAllocator::Free(void* block, uint32_t) {
    if (block != nullptr) m_pGroup->Free(block);
}

uint32_t SimManagerPoolAllocator::Release() {
    ZU_ASSERT(m_refCount > 0);
    if (m_refCount == 0) return 0;
    // The count is kept in a local because the object may be gone by the time it is returned.
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

// One bit per record, rounded up to 64-bit words: 100 records take 2 words. All bits start clear,
// meaning free.
SimManagerEntityRecordPool::SimManagerEntityRecordPool(uint8_t* pRegion, uint32_t entrySize, uint32_t count)
    : m_pRegion(pRegion), m_entrySize(entrySize), m_count(count), m_used((count + 63) / 64, 0), m_refCount(1) {}

// Hands out the lowest free slot, so a freed id is the first to be used again, and the reserved
// range is reached only once all the ids below it are taken.
void* SimManagerEntityRecordPool::Alloc(uint32_t size, AllocParam*) {
    ZU_CHECK(size <= m_entrySize, nullptr);
    for (size_t word = 0; word < m_used.size(); ++word) {
        if (m_used[word] == ~uint64_t{0}) continue;
        // The run of ones at the bottom of the word ends at its first free bit. If word 1 ends in
        // 0111, the slot is 64 + 3 = 67.
        const uint32_t slot = static_cast<uint32_t>(word * 64 + std::countr_one(m_used[word]));
        // The last word can have bits with no record behind them. With 100 records, bits 36 to 63
        // of word 1 stay clear for ever, so a slot of 100 means that the pool is full.
        if (slot >= m_count) break;
        // An id is the entity's collision id too: from 666 up the numbers are
        // the ragdolls', so a slot there would let an entity pass for one.
        if (slot >= SimManager::FIRST_RESERVED_ENTITY_ID) {
            ReportPrintf(SIM_REPORT_ERROR, "SimManager: entity ids 0-%u are all in use; %u and up are the ragdolls'\n",
                         SimManager::FIRST_RESERVED_ENTITY_ID - 1, SimManager::FIRST_RESERVED_ENTITY_ID);
            return nullptr;
        }
        m_used[word] |= uint64_t{1} << (slot % 64);
        return m_pRegion + static_cast<size_t>(slot) * m_entrySize;
    }
    ReportPrintf(SIM_REPORT_ERROR, "SimManager: all %u entity records are in use\n", m_count);
    return nullptr;
}

void SimManagerEntityRecordPool::Free(void* block, uint32_t) {
    if (block == nullptr) return;
    const uint32_t slot = SlotOf(block);
    // A pointer from outside the region is refused, since clearing a bit for it would free some
    // other record or write beyond the bitmap.
    ZU_CHECK(slot != SimManager::TENTITYID_NONE, );
    m_used[slot / 64] &= ~(uint64_t{1} << (slot % 64));
}

// Turns an address into a record number, or TENTITYID_NONE if it lies outside the region. The
// entry size is tested for zero before it is divided by.
uint32_t SimManagerEntityRecordPool::SlotOf(const void* p) const {
    const auto* bytes = static_cast<const uint8_t*>(p);
    if (m_entrySize == 0 || bytes < m_pRegion || bytes >= m_pRegion + static_cast<size_t>(m_count) * m_entrySize)
        return SimManager::TENTITYID_NONE;
    // The division rounds down, so a pointer into the middle of a record finds it as well: with
    // entries of 48 bytes, offset 100 is in slot 2.
    return static_cast<uint32_t>((bytes - m_pRegion) / m_entrySize);
}

uint32_t SimManagerEntityRecordPool::Release() {
    ZU_ASSERT(m_refCount > 0);
    if (m_refCount == 0) return 0;
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

// ---------------------------------------------------------------- object

SimManager::SimManager(uint32_t handlerCount, uint32_t packetCount, IAllocator* pBaseAllocator)
    : m_pSpawnFilter(nullptr),
      m_spawnExclusionMask(0),
      m_spawnCount(0),
      m_pAttrPackets(nullptr),
      m_pAttrHdlrMap(nullptr),
      m_pEntityList(nullptr),
      m_pPoolRegion(nullptr),
      m_pAllocator(nullptr),
      m_pEntityListAllocator(nullptr),
      m_stackDepth(0),
      m_pBaseAllocator(pBaseAllocator) {
    ZU_ASSERT(pBaseAllocator);
    if (m_pBaseAllocator == nullptr) m_pBaseAllocator = GetDefaultAllocator();
    // Holds a reference for the manager's lifetime; the destructor's last line gives it back.
    m_pBaseAllocator->AddRef();

    // One pool for the nodes of each map. Both are cut from a single region, and the counts set
    // how many objects and packets can be held at once.
    const PoolSpec specs[] = {{sizeof(HandlerMapNode), alignof(HandlerMapNode), handlerCount},
                              {sizeof(PacketMapNode), alignof(PacketMapNode), packetCount}};
    const uint64_t regionSize = FastPoolGroup::GetRequiredMemorySize(specs, 2);
    m_pPoolRegion = NewRegion(regionSize);
    ZU_ASSERT(m_pPoolRegion);
    if (m_pPoolRegion == nullptr) throw std::bad_alloc();
    auto* pGroup = new FastPoolGroup;
    pGroup->Create(m_pPoolRegion, static_cast<uint32_t>(regionSize), specs, 2);
    m_pAllocator = new SimManagerPoolAllocator(pGroup);

    m_pAttrPackets = new PacketMap(std::less<Guid>(), PacketMap::allocator_type(m_pAllocator));
    m_pAttrHdlrMap = new HandlerMap(std::less<Guid>(), HandlerMap::allocator_type(m_pAllocator));

    const uint32_t entrySize = static_cast<uint32_t>(sizeof(EntityListNode));
    // Multiplied in 64 bits, so a huge handler count arrives at NewRegion as a size it can refuse
    // instead of wrapping to a small one.
    uint8_t* pRecordRegion = NewRegion(uint64_t{entrySize} * handlerCount);
    ZU_ASSERT(pRecordRegion);
    if (pRecordRegion == nullptr) throw std::bad_alloc();
    // The list gets its own pool because a node's slot number in it serves as the entity's id.
    m_pEntityListAllocator = new SimManagerEntityRecordPool(pRecordRegion, entrySize, handlerCount);
    m_pEntityList = new EntityList(EntityList::allocator_type(m_pEntityListAllocator));

    RegisterChunks();
    // Handlers come last in the construction, when the maps and lists that a chunk or message
    // would use already exist.
    LinkMsg(iMsgStreamBeginUnload, kStreamEventFormat, EVENT_PRIORITY_DEFAULT);
    LinkMsg(iMsgStreamLoadComplete, nullptr, EVENT_PRIORITY_DEFAULT);
    LinkMsg(iMsgStartSystem, nullptr, EVENT_PRIORITY_DEFAULT);
    RegisterMsg(iMsgPostSpawnInitialize, "iMsgPostSpawnInitialize", nullptr);
    RegisterMsg(iMsgSimManagerUnload, "SimManager_Unload", kUnloadFormat);
}

// Takes things down in the order of their dependencies: incoming messages and chunks first, then
// objects, packets, containers, and last the memory under them. No creation may be in progress.
SimManager::~SimManager() {
    ZU_ASSERT(!m_stackDepth);
    // The link is checked first because HandleEvents drops iMsgStartSystem by itself after the
    // first start.
    for (CEventId* id : {&iMsgStartSystem, &iMsgStreamLoadComplete, &iMsgStreamBeginUnload})
        if (IsLinkedToMsg(*id)) UnLinkMsg(*id);
    UnregisterChunks();

    // The objects go before the messages they may still be linked to: a
    // message cannot be withdrawn while a handler is linked.
    DeleteAllEntities();
    UnRegisterMsg(iMsgSimManagerUnload);
    UnRegisterMsg(iMsgPostSpawnInitialize);
    IAllocator* pHeap = GetGlobalAllocator();
    while (!m_pAttrPackets->empty()) {
        auto it = m_pAttrPackets->begin();
        // The pointer is taken out before the erase, which destroys the record that holds it. The
        // map owns the packet copies made by StorePacket, so they are freed here, from the same
        // global allocator.
        const AttributePacket* pPacket = it->second.m_pPacket;
        m_pAttrPackets->erase(it);
        ZU_ASSERT(pPacket);
        AttributePacket::Free(pPacket, pHeap);
    }
    // The containers give their nodes back to the pools as they die, so they must go before the
    // allocators and the regions.
    delete m_pEntityList;
    delete m_pAttrHdlrMap;
    delete m_pAttrPackets;

    // Fetched before Release, which may delete the pool object that knows the address.
    uint8_t* pRecordRegion = m_pEntityListAllocator->GetRegion();
    m_pEntityListAllocator->Release();
    delete[] pRecordRegion;
    m_pAllocator->Release();
    delete[] m_pPoolRegion;
    m_pBaseAllocator->Release();
}

void SimManager::RegisterChunks() {
    // Starts from a clean slate, so a repeated call does not build on earlier registrations.
    UnregisterChunks();
    StreamHandler::RegisterChunkHandler(CREATE_ENTITY_CHUNK_ID, CreateEntityChunkHandler);
    StreamHandler::RegisterChunkHandler(UPDATE_ENTITY_CHUNK_ID, UpdateEntityChunkHandler);
    StreamHandler::RegisterChunkHandler(DELETE_ENTITY_CHUNK_ID, DeleteEntityChunkHandler);
    StreamHandler::RegisterChunkHandler(DELETE_ALL_ENTITIES_CHUNK_ID, DeleteAllEntitiesChunkHandler);
    // Both creation chunks share one handler. The chunk's type is passed along, and goes into the
    // packet check and the reports.
    StreamHandler::RegisterChunkHandler(CREATE_ENTITY_ALT_CHUNK_ID, CreateEntityChunkHandler);
}

void SimManager::UnregisterChunks() {
    for (uint32_t id : kChunkIds) StreamHandler::UnregisterChunkHandler(id);
}

// Ends a stream's objects when it begins to unload, and announces the end of spawning when a
// stream has loaded or the system starts for the first time.
void SimManager::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgStreamBeginUnload)) {
        const auto* pEvData = reinterpret_cast<const StreamEvent*>(msg.Data);
        ZU_ASSERT(pEvData);
        if (pEvData != nullptr) UnloadStream(pEvData->GetStreamHandle());
    } else if (msg.Id == GetMsgId(iMsgStreamLoadComplete)) {
        SendEventIfLinked(iMsgPostSpawnInitialize);
    } else if (msg.Id == GetMsgId(iMsgStartSystem)) {
        SendEventIfLinked(iMsgPostSpawnInitialize);
        // Only the first system start initialises what the start-up made.
        UnLinkMsg(iMsgStartSystem);
    }
}

// ---------------------------------------------------------------- creation

HStream SimManager::CurrentStreamHandle() {
    // Zero stands for no stream, both here without a stream manager and in SpawnEntity's argument.
    const StreamManager* pManager = StreamManager::GetSingletonPtr();
    return pManager != nullptr ? pManager->GetDispatchingStreamHandle() : 0;
}

// The entry point for creation chunks from a stream. The payload is freed here whether creation
// succeeds, is refused or throws, which works because StorePacket keeps its own copy of the
// packet.
void SimManager::CreateEntityChunkHandler(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    uint8_t* pPayload = StreamHandler::ReadPayload(header, pStream);
    if (pPayload == nullptr) return;
    try {
        GetSingleton().CreateEntity(pPayload, header.length, header.type);
    } catch (const std::exception& e) {
        // The dispatcher goes on with the next chunk; the object is gone.
        ReportPrintf(SIM_REPORT_ERROR, "Chunk 0x%X: creation failed (%s)\n", header.type, e.what());
    } catch (...) {
        ReportPrintf(SIM_REPORT_ERROR, "Chunk 0x%X: creation failed\n", header.type);
    }
    delete[] pPayload;
}

// Differs from the chunk handler in what happens to an exception: it frees the payload and passes
// the exception on, so the caller has to deal with it.
CAttributeHandler* SimManager::CreateEntity(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    uint8_t* pPayload = StreamHandler::ReadPayload(header, pStream);
    if (pPayload == nullptr) return nullptr;
    CAttributeHandler* pObject = nullptr;
    try {
        pObject = CreateEntity(pPayload, header.length, header.type);
    } catch (...) {
        delete[] pPayload;
        throw;
    }
    delete[] pPayload;
    return pObject;
}

// The payload is a 4-byte keep word followed by the attribute packet. The result is null for a bad
// or refused packet, but also when a class handler took the job, so null alone does not prove that
// nothing was made.
CAttributeHandler* SimManager::CreateEntity(const uint8_t* pPayload, uint32_t length, uint32_t chunkId) {
    if (length < sizeof(uint32_t)) {
        ReportPrintf(SIM_REPORT_ERROR, "Chunk 0x%X: attribute packet dropped, payload of %u bytes has no keep word\n",
                     chunkId, length);
        return nullptr;
    }
    // Nothing in the packet is read before this check. A length of 4 passes the test above and
    // leaves 0 bytes for the validator to judge.
    if (!ValidateAttributePacket(pPayload + 4, length - 4, true, chunkId)) return nullptr;
    const uint32_t keep = LoadLE32(pPayload);
    // The packet is a view into the payload and not a copy, and so is the class name taken from it
    // below; neither may be kept after the call.
    const AttributePacket* pPacket = AttributePacket::FromBytes(pPayload + 4);
    const Guid id = pPacket->GetInstanceId();
    const char* pClassName = pPacket->GetClassName();
    const HStream stream = CurrentStreamHandle();
    guidstr_t text;
    ReportPrintf(SIM_REPORT_INFO_V2, "HStream(%d) SimManager::CreateEntity %s %s\n", static_cast<int32_t>(stream),
                 pClassName, id.ToString(text).c_str());

    // Stored before the decision to create, so that a packet refused now can still be spawned
    // later through SpawnEntity.
    StorePacket(pPacket, stream);
    bool hasCreationFlags = false;
    if (!ShouldCreate(pPacket, id, true, &hasCreationFlags)) return nullptr;

    CAttributeHandler* pObject = nullptr;
    {
        // The record must be in place while the constructor runs: an object that registers itself
        // through AddSpawningAttributeHandler takes its stream from the top record. The inner
        // scope pops it on every way out, exceptions included.
        if (!PushSpawnRecord(id, stream)) return nullptr;
        OnExit pop([this] { PopSpawnRecord(); });
        // A class that only a class handler makes goes straight to it: the
        // factory would warn that it cannot be created, and then it is.
        ClassHandler handler = CClassFactory::IsRegistered(pClassName) ? nullptr : FindClassHandler(pClassName);
        if (handler == nullptr) pObject = CClassFactory::Create(pClassName, pPacket);
        // Reached with a null object in two cases: the factory does not know the class, or it
        // knows it but produced nothing. In the second case the class handlers are searched now,
        // as a fallback.
        if (pObject == nullptr) {
            if (handler == nullptr) handler = FindClassHandler(pClassName);
            if (handler != nullptr) {
                handler(pClassName, id, stream, pPacket);
            } else {
                ReportPrintf(SIM_REPORT_INFO, "SimManager::CreateEntity couldn't find handler for %s\n", pClassName);
            }
        } else if (!hasCreationFlags && (pObject->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE) == 0) {
            // A Base registered itself while it was built; registering it
            // again would leave a second record behind when it dies.
            if (!AddAttributeHandler(id, pObject, stream)) {
                delete pObject;
                return nullptr;
            }
        }
    }
    // Set after creation and registration, and only on objects that came back here; one made by a
    // class handler does not get the flag from this line.
    if (pObject != nullptr && keep != 0) pObject->SetAttributeHandlerFlags(uATTRIBUTEHANDLER_FLAG_KEEP);
    return pObject;
}

// Keeps a private copy under the packet's instance id, together with its stream. Several packets
// may share an id. A failure to store is not passed on to the caller, and creation continues
// without it.
void SimManager::StorePacket(const AttributePacket* pPacket, HStream stream) {
    IAllocator* pHeap = GetGlobalAllocator();
    const AttributePacket* pCopy = pPacket->Copy(pHeap);
    ZU_CHECK(pCopy, );
    try {
        m_pAttrPackets->emplace(pCopy->GetInstanceId(), PacketRecord{pCopy, stream});
    } catch (const std::bad_alloc&) {
        ReportPrintf(SIM_REPORT_ERROR, "SimManager: packet of %s not stored, no free node\n", pPacket->GetClassName());
        AttributePacket::Free(pCopy, pHeap);
    }
}

// Decides from the packet's creation flags and then the spawn filter. A packet with no flags
// command skips both flag tests, and the filter alone decides. The out value tells whether the
// command was there, even when the verdict is no.
bool SimManager::ShouldCreate(const AttributePacket* pPacket, const Guid& instanceId, bool onArrivalTest,
                              bool* pHasCreationFlags) const {
    bool verdict = true;
    *pHasCreationFlags = false;
    AttributeCommandIterator it(pPacket, s_baseSectionName);
    while (!it.IsFinished() && it->GetCommandId() != BASE_COMMAND_CREATION_FLAGS) ++it;
    if (!it.IsFinished()) {
        *pHasCreationFlags = true;
        const uint32_t flags = it->GetAs_QvUInt32();
        // The arrival bit matters only for packets coming straight from a stream;
        // CreateEntityFromPacket passes false, so an object held back on arrival can be made on
        // request.
        if (onArrivalTest && (flags & CREATION_FLAG_ON_ARRIVAL) == 0) verdict = false;
        else if ((flags & m_spawnExclusionMask) != 0) verdict = false;
    }
    // The filter is asked last, and only about objects that the flags allow.
    if (verdict && m_pSpawnFilter != nullptr) verdict = m_pSpawnFilter->Filter(true, instanceId);
    return verdict;
}

// Creations can nest, since a constructor may spawn further objects. Past the limit the new one is
// refused with false and nothing is pushed, so the caller must not pop.
bool SimManager::PushSpawnRecord(const Guid& instanceId, HStream stream) {
    if (m_stackDepth >= MAX_SPAWN_STACK_DEPTH) {
        guidstr_t text;
        ReportPrintf(SIM_REPORT_ERROR, "SimManager: creation of %s refused, creations nest deeper than %u\n",
                     instanceId.ToString(text).c_str(), static_cast<uint32_t>(MAX_SPAWN_STACK_DEPTH));
        return false;
    }
    m_spawnStack[m_stackDepth].guid = instanceId;
    m_spawnStack[m_stackDepth].stream = stream;
    ++m_stackDepth;
    return true;
}

void SimManager::PopSpawnRecord() {
    ZU_ASSERT(m_stackDepth > 0);
    if (m_stackDepth == 0) return;
    --m_stackDepth;
    // Blanks the guid in the freed slot, so a finished creation leaves no id behind.
    m_spawnStack[m_stackDepth].guid = Guid();
}

// Creates from a packet already in memory, without storing it or testing the arrival flag. It uses
// the class factory only and does not turn to the class handlers.
CAttributeHandler* SimManager::CreateEntityFromPacket(const AttributePacket* pPacket, HStream stream) {
    ZU_CHECK(pPacket, nullptr);
    // Without a class chunk there is no class name to give the factory.
    if (!pPacket->IsInstanceCreationPacket()) {
        ReportPrintf(SIM_REPORT_ERROR, "SimManager::CreateEntityFromPacket: packet has no class chunk\n");
        return nullptr;
    }
    const Guid id = pPacket->GetInstanceId();
    bool hasCreationFlags = false;
    if (!ShouldCreate(pPacket, id, false, &hasCreationFlags)) return nullptr;

    CAttributeHandler* pObject = nullptr;
    {
        if (!PushSpawnRecord(id, stream)) return nullptr;
        OnExit pop([this] { PopSpawnRecord(); });
        pObject = CClassFactory::Create(pPacket->GetClassName(), pPacket);
    }
    if (pObject == nullptr) return nullptr;
    // A Base has registered itself during construction. Anything else is registered here and, if
    // that fails, deleted, since no record would own it.
    if ((pObject->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE) == 0) {
        pObject->SetInstanceId(id);
        if (!AddAttributeHandler(id, pObject, stream)) {
            delete pObject;
            return nullptr;
        }
    } else if (stream != CurrentStreamHandle()) {
        // Objects made while their own stream is dispatched wait for the
        // broadcast at the end of its loading.
        SendMsgToEventHandler(iMsgPostSpawnInitialize, static_cast<Base*>(pObject));
    }
    return pObject;
}

// Makes an object from a stored packet. Given stream 0 it takes the first packet with the id;
// otherwise it prefers the one from that stream and falls back to the first. With packets from
// streams 3 and 7, asking for 7 gets the second and asking for 9 gets the first.
CAttributeHandler* SimManager::SpawnEntity(const Guid& instanceId, HStream stream) {
    auto range = m_pAttrPackets->equal_range(instanceId);
    if (range.first == range.second) return nullptr;
    auto chosen = range.first;
    if (stream != 0) {
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.m_stream == stream) {
                chosen = it;
                break;
            }
        }
    }
    // Copied out of the map, so the creation does not depend on the iterator. The packet itself
    // still belongs to the map, and the object is listed under the packet's stream, which may
    // differ from the one asked for.
    const PacketRecord record = chosen->second;
    return CreateEntityFromPacket(record.m_pPacket, record.m_stream);
}

// Enters the object in both the map by id and the entity list, or in neither. On false the caller
// still owns the object. One that is already listed gives true, with no second entry and no change
// to the spawn count.
bool SimManager::AddAttributeHandler(const Guid& instanceId, CAttributeHandler* pAttrHandler, HStream stream) {
    ZU_CHECK(pAttrHandler, false);
    for (const EntityRecord& record : *m_pEntityList) {
        // Listed already: a second record would outlive the object.
        ZU_CHECK(record.m_pEntity != pAttrHandler, true);
    }
    pAttrHandler->SetInstanceId(instanceId);
    HandlerMap::iterator mapIt;
    try {
        mapIt = m_pAttrHdlrMap->emplace(instanceId, pAttrHandler);
    } catch (const std::bad_alloc&) {
        ReportPrintf(SIM_REPORT_ERROR, "SimManager: object not registered, no free map node\n");
        return false;
    }
    try {
        m_pEntityList->push_back(EntityRecord{pAttrHandler, stream});
    } catch (const std::bad_alloc&) {
        // Takes back the map entry made above, so that a lookup by id cannot find an object the
        // list does not know.
        m_pAttrHdlrMap->erase(mapIt);
        ReportPrintf(SIM_REPORT_ERROR, "SimManager: object not registered, no free entity record\n");
        return false;
    }
    ++m_spawnCount;
    // Called after both entries exist, so the callback sees the object fully registered.
    if (EntityAddedCallback != nullptr) EntityAddedCallback();
    return true;
}

// For an object that registers itself while it is being built: it knows its id, and the innermost
// spawn record supplies the stream. With no creation in progress the stream is 0.
bool SimManager::AddSpawningAttributeHandler(const Guid& instanceId, CAttributeHandler* pAttrHandler) {
    ZU_ASSERT(m_stackDepth > 0);
    HStream stream = 0;
    if (m_stackDepth > 0) {
        const SpawnRecord& spawnRecord = m_spawnStack[m_stackDepth - 1];
        ZU_ASSERT(instanceId == spawnRecord.guid);
        stream = spawnRecord.stream;
    }
    return AddAttributeHandler(instanceId, pAttrHandler, stream);
}

// Searches the whole stack and not just the top, so an outer creation still counts while objects
// nested in it are being made.
bool SimManager::IsProcessingSpawnRequest(const Guid& instanceId) const {
    for (uint32_t i = m_stackDepth; i > 0; --i)
        if (m_spawnStack[i - 1].guid == instanceId) return true;
    return false;
}

void SimManager::RegisterClassHandler(const char* pClassName, ClassHandler handler) {
    ZU_ASSERT(pClassName);
    // The first handler for a name stays; a later one for the same name is ignored.
    if (pClassName == nullptr || FindClassHandler(pClassName) != nullptr) return;
    // Just the pointer to the name is kept, so the string must live as long as the manager; a
    // literal does.
    m_classHandlers.emplace_back(pClassName, handler);
}

ClassHandler SimManager::FindClassHandler(const char* pClassName) const {
    if (pClassName == nullptr) return nullptr;
    for (const auto& entry : m_classHandlers)
        if (std::strcmp(entry.first, pClassName) == 0) return entry.second;
    return nullptr;
}

// There is one filter at a time, held by address and not owned. It must be removed before it is
// destroyed, because ShouldCreate calls it for each creation that the flags allow.
void SimManager::SetSpawnFilter(SpawnFilter& spawnFilter) {
    ZU_ASSERT(!m_pSpawnFilter);
    m_pSpawnFilter = &spawnFilter;
}

void SimManager::RemoveSpawnFilter(SpawnFilter& spawnFilter) {
    ZU_ASSERT(m_pSpawnFilter == &spawnFilter);
    // A filter that is not the installed one cannot remove another's.
    if (m_pSpawnFilter == &spawnFilter) m_pSpawnFilter = nullptr;
}
