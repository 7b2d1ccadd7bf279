#pragma once

// The entity data manager: small blocks of data that belong to placed
// entities and outlive them for the level, each addressed by the entity's
// instance id and a data id of the user's choosing. An entry under data id
// 0x137726B7 marks an entity removed for good: as the sim manager's spawn
// filter the manager then refuses to create it again.
//
// Entries are kept sorted by instance id (its four words as unsigned
// numbers, first word first), then by data id as a signed number, so that
// lookups are binary searches. Main thread only; a failed allocation is
// reported and answers null with the entries as they were.
//
// Blocks marked persistent are saved and restored under the storage key
// 0x250A4F1D as one little-endian packet: a chunk count, then per block
// {instance id (four words), data id, size S, flags, S data bytes, padding
// to a multiple of 4}. Restore adds to the entries already present; a
// malformed packet is reported (error level) and the chunks before the fault
// stay; restore always answers true.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "framework/core/persistence/persistableregistry.h"
#include "framework/core/simmanager/simmanager.h"

class EntityDataManager : public IPersistable, public SpawnFilter, public Singleton<EntityDataManager> {
public:
    // The removal marker: the entity must not be created again.
    static constexpr uint32_t kRemovedDataId = 0x137726B7;
    static constexpr uint32_t kStorageKey = 0x250A4F1D;
    // A saved chunk's header: instance id, data id, size, flags.
    static constexpr uint32_t kChunkHeaderBytes = 28;

    // A block: its size, its flags (bit 0: persistent), then its data bytes.
    class DataBlock {
    public:
        uint32_t GetSize() const { return m_size; }
        uint8_t* GetData() { return reinterpret_cast<uint8_t*>(this + 1); }
        bool IsPersistent() const { return (m_flags & 1u) != 0; }
        void SetPersistent(bool persistent) { m_flags = persistent ? (m_flags | 1u) : (m_flags & ~1u); }

    private:
        friend class EntityDataManager;
        uint32_t m_size;
        uint32_t m_flags;
    };
    static_assert(sizeof(DataBlock) == 8, "the block's header precedes its data");

    EntityDataManager(uint32_t capacity, IAllocator* pAllocator);
    ~EntityDataManager() override;

    // A new block of `size` bytes under the key; null when the key is taken
    // (asserted; the existing entry stays) or the allocator has no room
    // (reported).
    DataBlock* AllocData(uint32_t size, const Guid& instanceId, uint32_t dataId);
    // Null when the key is absent.
    DataBlock* FindData(const Guid& instanceId, uint32_t dataId) const;
    uint32_t GetNumEntries() const { return static_cast<uint32_t>(m_entries.size()); }

    // True only when the verdict so far is true and no removal marker exists.
    bool Filter(bool verdict, const Guid& instanceId) override;

    // For every other storage key: size 4, nothing written, restore true.
    uint32_t PersistableGetSize(uint32_t storageKey) override;
    // Stops with a report at the first chunk that does not fit the buffer;
    // the count then names the chunks written.
    void PersistableSave(uint32_t storageKey, void* pBuffer, uint32_t bufferSize) override;
    bool PersistableRestore(uint32_t storageKey, const void* pData, uint32_t dataSize, uint32_t reserved) override;

private:
    struct Entry {
        Guid instanceId;
        uint32_t dataId;
        DataBlock* pBlock;
    };
    static bool Before(const Entry& entry, const Guid& instanceId, uint32_t dataId);
    // The first entry that does not order before the key.
    std::vector<Entry>::const_iterator LowerBound(const Guid& instanceId, uint32_t dataId) const;

    IAllocator* m_pAllocator;
    std::vector<Entry> m_entries;
    bool m_filterInstalled = false;
};
