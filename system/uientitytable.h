#pragma once

// The entity table of a "UIE" resource, read in place: 20-byte records
// {u32 name hash (little-endian), 16-byte GUID as four little-endian words},
// sorted by hash in increasing unsigned order. The bytes stay the
// resource's; the table only points at them while it is loaded. Main thread
// only.

#include <cstdint>

#include "common/guid.h"

// One record of the table: the name hash, then the GUID.
struct EntityTableEntry {
    uint32_t nameHash;
    uint8_t guid[16];
};
static_assert(sizeof(EntityTableEntry) == 20, "the table's records are 20 bytes");

class UIEntityTable {
public:
    // Count = size / 20; trailing bytes are not read. A null table
    // ("pTable") or one under one record ("tableSize >= sizeof(EntityTableEntry)")
    // is refused (false) and the table in use stays.
    bool Set(const void* pTable, uint32_t tableSize);
    void Clear();
    uint32_t GetCount() const { return m_count; }
    // Binary search by hash; false when nothing matches. An unsorted table
    // may find nothing, and is never read outside its records.
    bool Find(uint32_t nameHash, Guid* pGuid) const;

private:
    const uint8_t* m_pTable = nullptr;
    uint32_t m_count = 0;
};
