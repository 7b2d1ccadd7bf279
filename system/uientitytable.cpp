// The "UIE" entity table's checks and search.
#include "system/uientitytable.h"

#include <cstddef>

#include "common/assert.h"
#include "common/byteorder.h"

// Borrows a block of sorted 20-byte records and answers hash lookups by binary search over it;
// Find works on the block from the last Set that succeeded, until Clear drops it.
bool UIEntityTable::Set(const void* pTable, uint32_t tableSize) {
    ZU_CHECK(pTable, false);
    ZU_CHECK(tableSize >= sizeof(EntityTableEntry), false);
    m_pTable = static_cast<const uint8_t*>(pTable);
    m_count = static_cast<uint32_t>(tableSize / sizeof(EntityTableEntry));
    return true;
}

void UIEntityTable::Clear() {
    m_pTable = nullptr;
    m_count = 0;
}

bool UIEntityTable::Find(uint32_t nameHash, Guid* pGuid) const {
    if (m_pTable == nullptr || m_count == 0) return false;
    // The bounds are signed so that high can reach -1 when the hash is below the first record's,
    // which ends the loop. Unsigned bounds would wrap there and read far outside the table.
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(m_count) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const uint8_t* entry = m_pTable + static_cast<size_t>(middle) * sizeof(EntityTableEntry);
        const uint32_t hash = LoadLE32(entry);
        if (hash == nameHash) {
            if (pGuid != nullptr)
                pGuid->Set(LoadLE32(entry + 4), LoadLE32(entry + 8), LoadLE32(entry + 12), LoadLE32(entry + 16));
            return true;
        }
        if (nameHash > hash)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}
