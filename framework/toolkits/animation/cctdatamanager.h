#pragma once

// The character toolkit data manager: the characters and motion banks the
// streams bring, and the live character instances grouped by character. So
// far: the instance list and the resource lookup. Main thread only.

#include <cstdint>
#include <list>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcemanager.h"

namespace CCT {
class CharacterInstance;
}  // namespace CCT

class CCTDataManager : public Singleton<CCTDataManager> {
public:
    CCTDataManager(IAllocator* pAllocator, uint32_t capacity) : m_pAllocator(pAllocator), m_capacity(capacity) {}
    ~CCTDataManager() override = default;

    // Live instances of the character toolkit, kept in a list while they
    // live; adding one twice keeps one entry.
    void AddInstance(CCT::CharacterInstance* pInstance) {
        RemoveInstance(pInstance);
        m_instances.push_back(pInstance);
    }
    void RemoveInstance(CCT::CharacterInstance* pInstance) { m_instances.remove(pInstance); }
    bool HasInstance(CCT::CharacterInstance* pInstance) const {
        for (const CCT::CharacterInstance* p : m_instances)
            if (p == pInstance) return true;
        return false;
    }
    // The character resource under its id, null when none is loaded.
    void* FindResource(const Guid& resourceId) const { return CResourceManager::Find(&resourceId, nullptr, nullptr, nullptr); }
    uint32_t GetCapacity() const { return m_capacity; }

private:
    IAllocator* m_pAllocator;
    uint32_t m_capacity;
    std::list<CCT::CharacterInstance*> m_instances;
};
