#pragma once

// The node types of the sim manager's containers, whose sizes and
// alignments size its pools, and the entity-record pool.

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "common/allocator.h"
#include "framework/core/simmanager/simmanager.h"

// The standard library's own node types: the pools must hold exactly what
// the containers ask for.
typedef std::_Rb_tree_node<SimManager::HandlerMap::value_type> HandlerMapNode;
typedef std::_Rb_tree_node<SimManager::PacketMap::value_type> PacketMapNode;
typedef std::_List_node<EntityRecord> EntityListNode;

// One entry per list node, handed out lowest free slot first, so that slot
// indices (TEntityIDs) stay dense from 0. Starts with one reference; the last
// Release destroys it (it is made with new). The region stays the owner's.
class SimManagerEntityRecordPool : public IAllocator {
public:
    SimManagerEntityRecordPool(uint8_t* pRegion, uint32_t entrySize, uint32_t count);
    void* Alloc(uint32_t size, AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;

    // The slot holding the address, or SimManager::TENTITYID_NONE.
    uint32_t SlotOf(const void* p) const;
    uint8_t* GetRegion() const { return m_pRegion; }
    uint32_t GetEntrySize() const { return m_entrySize; }
    uint32_t GetCapacity() const { return m_count; }

private:
    uint8_t* m_pRegion;
    uint32_t m_entrySize;
    uint32_t m_count;
    std::vector<uint64_t> m_used;  // one bit per slot
    uint32_t m_refCount;
};
