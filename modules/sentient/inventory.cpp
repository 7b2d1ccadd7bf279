// A character's items and ammunition.
#include "modules/sentient/inventory.h"

#include "common/assert.h"
#include "common/hash.h"
#include "modules/item/item.h"

const char* const Inventory::s_classId = "Inventory";
const char* const AmmoStore::s_classId = "AmmoStore";

// An index out of range answers 0, which is also a valid entry index, so callers must stay below
// the number of results instead of testing the answer.
uint32_t InventorySearchResults::GetIndex(uint32_t idx) const {
    ZU_ASSERT_MSG(idx < MAX_RESULTS, "idx < MAX_RESULTS");
    return idx < MAX_RESULTS ? m_indices[idx] : 0;
}

InventoryEntry::InventoryEntry(Item* pItem) : m_pItem(pItem) { ZU_ASSERT_MSG(pItem, "m_pItem"); }

Inventory::Inventory(IAllocator* pAllocator, uint32_t reserved)
    : m_entries(StlIAllocatorAdapter<InventoryEntry>(pAllocator)) {
    m_entries.reserve(reserved);
}

Inventory::~Inventory() { DeleteAll(); }

// Null means either an index out of range or an entry whose item has died, so callers must test
// the answer even for a valid index.
Item* Inventory::GetItem(uint32_t iItem) const {
    ZU_ASSERT_MSG(iItem < CountItems(), "iItem < CountItems()");
    return iItem < CountItems() ? m_entries[iItem].m_pItem.GetPtr() : nullptr;
}

uint32_t Inventory::IndexOf(const Item* pItem) const {
    ZU_ASSERT_MSG(pItem, "pItem");
    if (pItem == nullptr) return NO_INDEX;
    for (uint32_t i = 0; i < CountItems(); ++i)
        if (m_entries[i].m_pItem.GetPtr() == pItem) return i;
    return NO_INDEX;
}

// Keeps the list in ascending sort key by walking back from the end, and a newcomer goes behind
// items of equal key. With keys 10, 20, 20, 30 and a new 20, the walk passes 30, stops at the
// second 20 and inserts at index 3.
void Inventory::Add(Item* pItem) {
    ZU_ASSERT_MSG(pItem, "pItem");
    if (pItem == nullptr) return;
    size_t n = m_entries.size();
    while (n >= 1) {
        const Item* pOther = m_entries[n - 1].m_pItem.GetPtr();
        // A dead entry sorts as key 0, so it never holds a newcomer back.
        const uint32_t otherKey = pOther != nullptr ? pOther->GetSortKey() : 0;
        if (!(pItem->GetSortKey() < otherKey)) break;
        --n;
    }
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(n), InventoryEntry(pItem));
}

// Takes the entry out of the list without deleting the item.
void Inventory::Remove(Item* pItem) {
    ZU_ASSERT_MSG(pItem, "pItem");
    if (pItem == nullptr) return;
    const uint32_t iItem = IndexOf(pItem);
    ZU_ASSERT_MSG(iItem != Inventory::NO_INDEX, "iItem != Inventory::NO_INDEX");
    if (iItem != NO_INDEX) m_entries.erase(m_entries.begin() + iItem);
}

// Later entries move down by one, so indices collected earlier, as by FindWithFlags, no longer
// match beyond this point.
void Inventory::RemoveAt(int32_t iEntry) {
    ZU_ASSERT_MSG(iEntry >= 0, "iEntry >= 0");
    ZU_ASSERT_MSG(static_cast<uint32_t>(iEntry) < CountItems(), "static_cast<QvUInt32>(iEntry) < CountItems()");
    if (iEntry < 0 || static_cast<uint32_t>(iEntry) >= CountItems()) return;
    m_entries.erase(m_entries.begin() + iEntry);
}

// Names are compared by hash alone, and the first match in list order wins, which is the one with
// the lowest sort key.
Item* Inventory::FindByName(const char* name) const {
    if (name == nullptr || name[0] == '\0') return nullptr;
    const uint32_t hash = HashString(name);
    for (const InventoryEntry& e : m_entries) {
        Item* pItem = e.m_pItem.GetPtr();
        if (pItem != nullptr && pItem->GetNameHash() == hash) return pItem;
    }
    return nullptr;
}

// Bits outside `mask` are ignored. Mask 6 with value 2 counts items that have bit value 2 set and
// 4 clear, while a value with a bit outside the mask matches nothing.
uint32_t Inventory::CountWithFlags(uint32_t mask, uint32_t value) const {
    uint32_t count = 0;
    for (const InventoryEntry& e : m_entries) {
        const Item* pItem = e.m_pItem.GetPtr();
        if (pItem != nullptr && (pItem->GetFlags() & mask) == value) ++count;
    }
    return count;
}

// Indices are appended without clearing `pResults` first, and they hold only until the list
// changes.
void Inventory::FindWithFlags(InventorySearchResults* pResults, uint32_t mask, uint32_t value) const {
    if (pResults == nullptr) return;
    for (uint32_t i = 0; i < CountItems(); ++i) {
        const Item* pItem = m_entries[i].m_pItem.GetPtr();
        if (pItem != nullptr && (pItem->GetFlags() & mask) == value) pResults->Append(i);
    }
}

void Inventory::DeleteAll() {
    // Items delete themselves out of this list when they still have an
    // owner, so the owners are cleared first, over a snapshot of the list.
    std::vector<Item*> items;
    items.reserve(m_entries.size());
    for (const InventoryEntry& e : m_entries)
        if (Item* pItem = e.m_pItem.GetPtr()) items.push_back(pItem);
    // Emptied before the first delete, so an item's destructor cannot meet entries of items
    // already gone.
    m_entries.clear();
    for (Item* pItem : items) {
        pItem->SetOwner(nullptr);
        delete pItem;
    }
}

void Inventory::DropAll() {
    while (!m_entries.empty()) {
        // The front is read afresh on each pass, because dropping or deleting an item can change
        // the list underneath.
        Item* pItem = m_entries.front().m_pItem.GetPtr();
        ZU_ASSERT_MSG(pItem, "item");
        // Tells afterwards whether the item took its own entry out, so that a second entry is not
        // erased with it.
        const size_t before = m_entries.size();
        if (pItem != nullptr) {
            if (pItem->CanBeDropped()) pItem->Drop();
            else delete pItem;
        }
        // An entry that neither left (a dead item, or one whose owner is not
        // this character) is removed here, so the loop always ends.
        if (m_entries.size() == before) m_entries.erase(m_entries.begin());
    }
}

// --- AmmoStore ---------------------------------------------------------------

AmmoStore::AmmoStore() : m_entries(GetDefaultAllocator(), nullptr) {}

// A binary search for the first entry whose type is not below `type`, which relies on the
// ascending order AddEntry keeps. With types 2, 5, 9, a search for 6 ends at index 2, finds 9
// there and answers null.
const AmmoEntry* AmmoStore::Find(uint32_t type) const {
    uint32_t lo = 0, hi = m_entries.Size();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_entries[mid].type < type) lo = mid + 1;
        else hi = mid;
    }
    return lo < m_entries.Size() && m_entries[lo].type == type ? &m_entries[lo] : nullptr;
}

// The pointer leads into the array, so it must not be kept across AddEntry, whose insertion shifts
// later entries.
AmmoEntry* AmmoStore::Find(uint32_t type) {
    return const_cast<AmmoEntry*>(static_cast<const AmmoStore*>(this)->Find(type));
}

uint32_t AmmoStore::GetCount(uint32_t type) const {
    const AmmoEntry* e = Find(type);
    return e != nullptr ? e->count : 0;
}

uint32_t AmmoStore::GetMax(uint32_t type) const {
    const AmmoEntry* e = Find(type);
    return e != nullptr ? e->max : 0;
}

float AmmoStore::GetDamage(uint32_t type) const {
    const AmmoEntry* e = Find(type);
    return e != nullptr ? e->damage : 0.0f;
}

// Each type has at most one entry. Null means the type is already present or the insertion failed;
// a type above all others is inserted at the end.
AmmoEntry* AmmoStore::AddEntry(uint32_t type) {
    uint32_t at = 0;
    while (at < m_entries.Size()) {
        if (m_entries[at].type == type) return nullptr;
        if (m_entries[at].type > type) break;
        ++at;
    }
    AmmoEntry* e = m_entries.Insert(at);
    if (e == nullptr) return nullptr;
    *e = AmmoEntry{};
    e->type = type;
    return e;
}

// The first non-zero `max` and `damage` stay, and later calls do not replace them. The limit is
// set before the sum is clamped, since a limit of 0 would clamp the count to 0. With 25 rounds and
// a limit of 30, adding 10 answers 30.
uint32_t AmmoStore::Add(uint32_t type, float damage, uint32_t rounds, uint32_t max) {
    AmmoEntry* e = Find(type);
    if (e == nullptr) e = AddEntry(type);
    if (e == nullptr) return 0;
    if (max != 0 && e->max == 0) e->max = max;
    // Summed in 64 bits, so a huge `rounds` cannot wrap to a small count and slip under the limit.
    const uint64_t sum = uint64_t{e->count} + rounds;
    e->count = sum > e->max ? e->max : static_cast<uint32_t>(sum);
    if (damage != 0.0f && e->damage == 0.0f) e->damage = damage;
    return e->count;
}

// Taking 5 from 3 leaves 0 instead of wrapping. The entry stays at 0 rounds, keeping its limit and
// damage for the next Add.
uint32_t AmmoStore::Remove(uint32_t type, uint32_t rounds) {
    AmmoEntry* e = Find(type);
    if (e == nullptr) return 0;
    e->count = e->count < rounds ? 0 : e->count - rounds;
    return e->count;
}
