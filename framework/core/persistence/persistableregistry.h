#pragma once

// Save and restore of services' state as opaque blocks. A service that has
// state to keep over a reload of the game position implements IPersistable
// and registers under a fixed 32-bit storage key; a save system enumerates
// the registry, asks each object for its block and later hands the block
// back to the object registered under the same key.
//
// The registry does not own the objects and must outlive them. Registering a
// key twice and unregistering an unknown key are caller errors: they assert;
// the first then leaves two entries (the first is found), the second changes
// nothing.
//
// Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/array.h"
#include "common/singleton.h"

class IPersistable {
public:
    // Bytes the object would save under the key; 0 when the key is not its own.
    virtual uint32_t PersistableGetSize(uint32_t storageKey) = 0;
    // Writes at most bufferSize bytes of its block when the key is its own.
    virtual void PersistableSave(uint32_t storageKey, void* pBuffer, uint32_t bufferSize) = 0;
    // Reads its block back when the key is its own.
    virtual bool PersistableRestore(uint32_t storageKey, const void* pData, uint32_t dataSize,
                                    uint32_t reserved) = 0;

protected:
    ~IPersistable() = default;
};

class PersistableRegistry : public Singleton<PersistableRegistry> {
public:
    explicit PersistableRegistry(Zu::Allocator::IAllocator* pAllocator);
    ~PersistableRegistry() override;
    PersistableRegistry(const PersistableRegistry&) = delete;
    PersistableRegistry& operator=(const PersistableRegistry&) = delete;

    void Register(uint32_t storageKey, IPersistable* pPersistable);
    // Removes the first entry with the key; later entries move down.
    void Unregister(uint32_t storageKey);
    // The first entry's object with the key that is not null, or null.
    IPersistable* FindPersistable(uint32_t storageKey) const;
    uint32_t GetNumPersistables() const;
    // An index past the end asserts and leaves the outputs unwritten.
    void GetPersistable(uint32_t iPersistable, uint32_t* pStorageKey, IPersistable** ppPersistable) const;

private:
    struct Entry {
        uint32_t storageKey = 0;
        IPersistable* pPersistable = nullptr;
    };

    Zu::Allocator::IAllocator* m_pAllocator;
    Array<Entry> m_persistableArray;
};
