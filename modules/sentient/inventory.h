#pragma once

// A character's two stores. The Inventory is the ordered list of the items
// it owns (ascending sort key; equal keys keep their arrival order); an
// entry whose item died reads as null. It owns its items: DeleteAll and its
// destructor delete them. The AmmoStore keeps loose ammunition as counts
// per type, in type order; the first maximum and the first non-zero damage
// given for a type stay. Main thread only.

#include <cstdint>
#include <vector>

#include "common/array.h"
#include "common/safeptr.h"
#include "common/stdallocator.h"

class Item;

// Entry indices of a search: at most 31 are kept, further matches dropped.
struct InventorySearchResults {
    static constexpr uint32_t MAX_RESULTS = 32;
    void Append(uint32_t index) {
        if (m_count < MAX_RESULTS - 1) m_indices[m_count++] = index;
    }
    uint32_t GetCount() const { return m_count; }
    // An index past the results reads 0 (asserted).
    uint32_t GetIndex(uint32_t idx) const;

    uint32_t m_indices[MAX_RESULTS] = {};
    uint32_t m_count = 0;
};

struct InventoryEntry {
    explicit InventoryEntry(Item* pItem);
    SafePtr<Item> m_pItem;
};

class Inventory {
public:
    static constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;
    static const char* const s_classId;  // "Inventory"

    Inventory(IAllocator* pAllocator, uint32_t reserved);
    ~Inventory();
    Inventory(const Inventory&) = delete;
    Inventory& operator=(const Inventory&) = delete;

    uint32_t CountItems() const { return static_cast<uint32_t>(m_entries.size()); }
    // Null (asserted) for an index past the entries.
    Item* GetItem(uint32_t iItem) const;
    uint32_t IndexOf(const Item* pItem) const;
    void Add(Item* pItem);
    void Remove(Item* pItem);
    void RemoveAt(int32_t iEntry);
    void Clear() { m_entries.clear(); }
    Item* FindByName(const char* name) const;
    uint32_t CountWithFlags(uint32_t mask, uint32_t value) const;
    void FindWithFlags(InventorySearchResults* pResults, uint32_t mask, uint32_t value) const;
    void DeleteAll();
    void DropAll();

private:
    std::vector<InventoryEntry, StlIAllocatorAdapter<InventoryEntry>> m_entries;
};

struct AmmoEntry {
    uint32_t type = 0;
    uint32_t count = 0;
    uint32_t max = 0;
    float damage = 0.0f;
};

class AmmoStore {
public:
    static const char* const s_classId;  // "AmmoStore"

    AmmoStore();
    uint32_t GetCount(uint32_t type) const;
    uint32_t GetMax(uint32_t type) const;
    float GetDamage(uint32_t type) const;
    uint32_t Add(uint32_t type, float damage, uint32_t rounds, uint32_t max);
    uint32_t Remove(uint32_t type, uint32_t rounds);
    // A zeroed entry at its place in type order; null when present already.
    AmmoEntry* AddEntry(uint32_t type);
    uint32_t CountTypes() const { return m_entries.Size(); }

private:
    // The entry of the type, by bisection; null when absent.
    AmmoEntry* Find(uint32_t type);
    const AmmoEntry* Find(uint32_t type) const;

    Array<AmmoEntry> m_entries;
};
