// The registries of state tables and machine types, and machine creation.
#include "statemachine/statemachinemanager.h"

#include <algorithm>
#include <new>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/memory/fastpool.h"
#include "statemachine/statemachine.h"

namespace TOVU::StateMachineSys {

namespace {

// The node types are named from the library's own tree so that a pool entry can be sized for
// exactly what each map requests per element; a record added to the value type grows the entry by
// itself.
typedef std::_Rb_tree_node<StateMachineManager::TypeMap::value_type> TypeMapNode;
typedef std::_Rb_tree_node<StateMachineManager::TableMap::value_type> TableMapNode;

// The extra entry of each pool holds the map itself, the head of its nodes,
// so an entry fits both. A request picks its pool by size alone: the type
// map's entries must be the smaller for each registry to keep to its pool.
constexpr uint32_t kTypeEntrySize =
    static_cast<uint32_t>(std::max(sizeof(TypeMapNode), sizeof(StateMachineManager::TypeMap)));
constexpr uint32_t kTableEntrySize =
    static_cast<uint32_t>(std::max(sizeof(TableMapNode), sizeof(StateMachineManager::TableMap)));
// kTableEntrySize is at least a table node's size, so this one comparison also proves the type
// pool's entries smaller than the table pool's. A table node can then never fit a type entry and
// use up the type registry's room.
static_assert(kTypeEntrySize < sizeof(TableMapNode));
constexpr uint32_t kNodeAlignment = 8;
static_assert(alignof(TypeMapNode) <= kNodeAlignment && alignof(TableMapNode) <= kNodeAlignment);

// The map's head entry, from the pool that holds its nodes.
template <class Map, class Node>
Map* NewMapInPool(FastPoolGroupIAllocator* pAllocator) {
    // Looked up by the node's size, not the map's, so the head lands in the pool that was given
    // one entry more for it.
    FastPool* pool = pAllocator->FindPool(sizeof(Node));
    ZU_ASSERT(pool);
    void* pHead = pool != nullptr ? pool->Allocate() : nullptr;
    if (pHead == nullptr) return nullptr;
    return new (pHead) Map(std::less<uint32_t>(), typename Map::allocator_type(pAllocator));
}

template <class Map>
void DeleteMapInPool(Map* pMap, FastPoolGroupIAllocator* pAllocator) {
    if (pMap == nullptr) return;
    // The destructor hands the nodes back through the allocator, so it must run before the head's
    // own entry is returned.
    pMap->~Map();
    pAllocator->Free(pMap, sizeof(Map));
}

}  // namespace

// Sets up in order of dependence: the allocator reference, the region, the pool group inside it,
// then the two maps inside the pools. A null allocator asserts and the default one serves instead;
// either way one reference is held until the destructor.
StateMachineManager::StateMachineManager(uint32_t tableCapacity, uint32_t typeCapacity,
                                         IAllocator* pStateMachineAllocator)
    : m_pStateMachineAllocator(pStateMachineAllocator),
      m_nextSerialNumber(0),
      m_pTypeContainer(nullptr),
      m_pTableContainer(nullptr),
      m_pMapAllocator(nullptr),
      m_pMapAllocatorPoolRegion(nullptr) {
    ZU_ASSERT(m_pStateMachineAllocator);
    if (m_pStateMachineAllocator == nullptr) m_pStateMachineAllocator = GetDefaultAllocator();
    m_pStateMachineAllocator->AddRef();

    // One entry beyond each capacity goes to the map's head: a capacity of 512 asks for 513
    // entries, leaving 512 for nodes.
    const PoolSpec specs[] = {
        {kTypeEntrySize, kNodeAlignment, typeCapacity + 1},
        {kTableEntrySize, kNodeAlignment, tableCapacity + 1}};
    const uint64_t regionSize = FastPoolGroup::GetRequiredMemorySize(specs, 2);
    ZU_ASSERT(regionSize <= UINT32_MAX);
    // The size is narrowed to 32 bits below; a larger one would be cut off and describe a region
    // smaller than the one allocated.
    if (regionSize > UINT32_MAX) throw std::bad_alloc();
    m_pMapAllocatorPoolRegion = new uint8_t[regionSize];
    ZU_ASSERT(m_pMapAllocatorPoolRegion);
    m_pMapAllocator = new FastPoolGroupIAllocator(m_pMapAllocatorPoolRegion,
                                                  static_cast<uint32_t>(regionSize), specs, 2);
    ZU_ASSERT(m_pMapAllocator);
    m_pTypeContainer = NewMapInPool<TypeMap, TypeMapNode>(m_pMapAllocator);
    m_pTableContainer = NewMapInPool<TableMap, TableMapNode>(m_pMapAllocator);
}

// Tears down in reverse: blocks while the machine allocator is still held, maps while their pools
// exist, the region last. Reference counts are not consulted here, so no machine may read an owned
// table any more.
StateMachineManager::~StateMachineManager() {
    // Owned blocks go with their records; others belong to whoever made them.
    if (m_pTableContainer != nullptr)
        for (auto& entry : *m_pTableContainer) FreeOwnedBlock(entry.second);
    DeleteMapInPool(m_pTableContainer, m_pMapAllocator);
    DeleteMapInPool(m_pTypeContainer, m_pMapAllocator);
    ZU_ASSERT(m_pStateMachineAllocator);
    m_pStateMachineAllocator->Release();
    ZU_ASSERT(m_pMapAllocator);
    m_pMapAllocator->Release();
    delete[] m_pMapAllocatorPoolRegion;
}

uint32_t StateMachineManager::GetStateTableIDFromName(const char* name) {
    return name == nullptr ? 0 : HashString(name);
}

// The pointer leads into the map's node: it survives other insertions and removals, sees a later
// overwrite of the same id, and dangles once this id is removed.
StateTable* StateMachineManager::GetStateTableFromID(uint32_t tableID) {
    if (m_pTableContainer == nullptr) return nullptr;
    auto it = m_pTableContainer->find(tableID);
    return it == m_pTableContainer->end() ? nullptr : &it->second;
}

bool StateMachineManager::AddStateTable(uint32_t tableID, uint32_t machineTypeID, StateArray pStateBlock,
                                        const char* machineName, bool owned) {
    if (m_pTableContainer == nullptr) return false;
    StateTable record;
    record.m_pStateArr = pStateBlock;
    record.m_tableID = tableID;
    record.m_machineTypeID = machineTypeID;
    record.m_pMachineName = machineName;
    record.m_ownership = owned ? STATE_TABLE_OWNED : STATE_TABLE_NOT_OWNED;
    record.m_refCount = 0;
    // A known id is overwritten in its existing node, so replacing a table works even when the
    // registry is full.
    StateTable* pOld = GetStateTableFromID(tableID);
    try {
        // A full pool refuses the node (and reports); the map stays as it was.
        if (pOld == nullptr) (*m_pTableContainer)[tableID] = record;
    } catch (const std::bad_alloc&) {
        // The block was neither stored nor freed, so it remains the caller's.
        return false;
    }
    // Adding the same block again must not free it, since the new record points at it.
    if (pOld != nullptr) {
        // A replaced owned block is freed unless machines still read it.
        if (pOld->m_pStateArr != pStateBlock && !pOld->IsReferenced()) FreeOwnedBlock(*pOld);
        *pOld = record;
    }
    return true;
}

bool StateMachineManager::RegisterStateMachineType(uint32_t machineTypeID, StateMachineCreateFn fn) {
    if (m_pTypeContainer == nullptr) return false;
    try {
        (*m_pTypeContainer)[machineTypeID] = fn;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

StateMachineCreateFn StateMachineManager::FindCreateFunction(uint32_t machineTypeID) const {
    if (m_pTypeContainer == nullptr) return nullptr;
    auto it = m_pTypeContainer->find(machineTypeID);
    return it == m_pTypeContainer->end() ? nullptr : it->second;
}

StateMachine* StateMachineManager::CreateStateMachine(uint32_t machineTypeID, uint32_t tableID,
                                                      void* pInitData) {
    StateMachineCreateFn fn = FindCreateFunction(machineTypeID);
    ZU_CHECK(fn, nullptr);
    StateMachine* pMachine = fn(tableID, pInitData);
    if (pMachine == nullptr) return nullptr;
    // Numbered only after creation, so the create function cannot read the number yet. If the
    // first call succeeds, the second fails and the third succeeds, the machines get 0 and 1.
    pMachine->m_serialNumber = m_nextSerialNumber++;
    return pMachine;
}

StateMachine* StateMachineManager::CreateStateMachineForTable(uint32_t tableID, void* pInitData) {
    const StateTable* pST = GetStateTableFromID(tableID);
    ZU_CHECK(pST, nullptr);
    // The class comes from the table's record, so the caller needs only the table id.
    return CreateStateMachine(pST->m_machineTypeID, tableID, pInitData);
}

// Clears the pointer whether or not the block was owned, so a second call on the same record frees
// nothing.
void StateMachineManager::FreeOwnedBlock(StateTable& table) {
    if (table.m_ownership == STATE_TABLE_OWNED && table.m_pStateArr != nullptr)
        m_pStateMachineAllocator->Free(const_cast<StateRecord**>(table.m_pStateArr), 0);
    table.m_pStateArr = nullptr;
}

bool StateMachineManager::RemoveStateTable(uint32_t tableID) {
    if (m_pTableContainer == nullptr) return false;
    auto iterST = m_pTableContainer->find(tableID);
    ZU_CHECK(iterST != m_pTableContainer->end(), false);
    // Machines on the table still read its block.
    ZU_CHECK(!iterST->second.IsReferenced(), false);
    // The block goes first, because its address and ownership are known only from the record
    // erased next.
    FreeOwnedBlock(iterST->second);
    m_pTableContainer->erase(iterST);
    return true;
}

}  // namespace TOVU::StateMachineSys
