// The entity data manager's entries, blocks and spawn filter.
#include "framework/core/persistence/entitydatamanager.h"

#include <new>

#include "common/report.h"

EntityDataManager::EntityDataManager(uint32_t capacity, IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(m_pAllocator);
    m_entries.reserve(capacity);
    if (SimManager* sim = SimManager::GetSingletonPtr()) {
        sim->SetSpawnFilter(*this);
        m_filterInstalled = true;
    }
}

EntityDataManager::~EntityDataManager() {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (m_pAllocator != nullptr) m_pAllocator->Free(it->pBlock, 0);
    m_entries.clear();
    SimManager* sim = SimManager::GetSingletonPtr();
    if (m_filterInstalled && sim != nullptr) sim->RemoveSpawnFilter(*this);
}

bool EntityDataManager::Before(const Entry& entry, const Guid& instanceId, uint32_t dataId) {
    for (uint32_t word = 0; word < 4; ++word)
        if (entry.instanceId.GetWord(word) != instanceId.GetWord(word))
            return entry.instanceId.GetWord(word) < instanceId.GetWord(word);
    return static_cast<int32_t>(entry.dataId) < static_cast<int32_t>(dataId);
}

std::vector<EntityDataManager::Entry>::const_iterator EntityDataManager::LowerBound(const Guid& instanceId,
                                                                                    uint32_t dataId) const {
    auto low = m_entries.begin();
    auto count = m_entries.end() - low;
    while (count > 0) {
        const auto half = count / 2;
        if (Before(low[half], instanceId, dataId)) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return low;
}

EntityDataManager::DataBlock* EntityDataManager::AllocData(uint32_t size, const Guid& instanceId, uint32_t dataId) {
    const bool absent = FindData(instanceId, dataId) == nullptr;
    ZU_ASSERT_MSG(absent, "!m_GuidList.Search(key)");
    if (!absent || m_pAllocator == nullptr) return nullptr;
    const uint64_t bytes = uint64_t{size} + sizeof(DataBlock);
    void* memory = bytes <= UINT32_MAX ? m_pAllocator->Alloc(static_cast<uint32_t>(bytes), nullptr) : nullptr;
    if (memory == nullptr) {
        guidstr_t text;
        ReportPrintf(REPORT_WARNING,
                     "%s (%d) is requesting persistent data space, but we have no more room left in the "
                     "persistent data heap (returning NULL)!\n",
                     instanceId.ToString(text).c_str(), static_cast<int32_t>(dataId));
        return nullptr;
    }
    DataBlock* block = ::new (memory) DataBlock;
    block->m_size = size;
    block->m_flags = 0;
    m_entries.insert(m_entries.begin() + (LowerBound(instanceId, dataId) - m_entries.begin()),
                     Entry{instanceId, dataId, block});
    return block;
}

EntityDataManager::DataBlock* EntityDataManager::FindData(const Guid& instanceId, uint32_t dataId) const {
    const auto it = LowerBound(instanceId, dataId);
    if (it == m_entries.end() || it->instanceId != instanceId || it->dataId != dataId) return nullptr;
    return it->pBlock;
}

bool EntityDataManager::Filter(bool verdict, const Guid& instanceId) {
    return verdict && FindData(instanceId, kRemovedDataId) == nullptr;
}
