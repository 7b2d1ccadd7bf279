// The registry of persistable services, in registration order.
#include "framework/core/persistence/persistableregistry.h"

#include "common/assert.h"

// Holds pairs of storage key and object in an array, in registration order, and searches it
// linearly. A save can walk the indices below GetNumPersistables with GetPersistable; a restore
// finds the object again by key through FindPersistable. The registry holds a reference on its
// allocator for as long as the array uses it.
PersistableRegistry::PersistableRegistry(Zu::Allocator::IAllocator* pAllocator)
    : m_pAllocator(pAllocator), m_persistableArray(pAllocator, nullptr) {
    ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

PersistableRegistry::~PersistableRegistry() {
    // The array's own destructor runs after this body, when the allocator reference is already
    // released, so its memory must be given back first.
    m_persistableArray.Free();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void PersistableRegistry::Register(uint32_t storageKey, IPersistable* pPersistable) {
    ZU_ASSERT_MSG(!FindPersistable(storageKey), "!FindPersistable( storageKey )");
    m_persistableArray.PushBack(Entry{storageKey, pPersistable});
}

void PersistableRegistry::Unregister(uint32_t storageKey) {
    bool bFound = false;
    for (uint32_t i = 0; i < m_persistableArray.Size(); ++i) {
        if (m_persistableArray[i].storageKey != storageKey) continue;
        // Later indices shift down by one, so a caller that unregisters while walking by index
        // would skip an entry.
        m_persistableArray.RemoveAt(i);
        bFound = true;
        break;
    }
    ZU_ASSERT_MSG(bFound, "bFound");
}

IPersistable* PersistableRegistry::FindPersistable(uint32_t storageKey) const {
    for (uint32_t i = 0; i < m_persistableArray.Size(); ++i) {
        const Entry& entry = m_persistableArray[i];
        if (entry.storageKey == storageKey && entry.pPersistable != nullptr) return entry.pPersistable;
    }
    return nullptr;
}

uint32_t PersistableRegistry::GetNumPersistables() const { return m_persistableArray.Size(); }

void PersistableRegistry::GetPersistable(uint32_t iPersistable, uint32_t* pStorageKey,
                                         IPersistable** ppPersistable) const {
    ZU_CHECK_MSG(iPersistable < m_persistableArray.Size(), , "iPersistable < m_persistableArray.Size()");
    const Entry& entry = m_persistableArray[iPersistable];
    // Either output may be null when the caller wants only the other.
    if (pStorageKey != nullptr) *pStorageKey = entry.storageKey;
    if (ppPersistable != nullptr) *ppPersistable = entry.pPersistable;
}
