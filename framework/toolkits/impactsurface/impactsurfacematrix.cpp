// Impact tables: loading, checking and lookups.
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"

#include <algorithm>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/guid.h"
#include "common/hash.h"
#include "common/report.h"
#include "pyra/src/pyranames.h"
#include "vandre/src/qvstream.h"

using namespace ImpactTable;

namespace {

// A decoded copy of a table image's header. Every offset counts from the start of the block, and
// nothing here can be relied on until CheckImage has accepted the image.
struct Header {
    uint32_t magic;
    int16_t version;
    uint16_t rows;
    uint16_t columns;
    uint16_t effects;
    uint32_t cells;
    uint32_t records;
    uint32_t impactKeys;
    uint32_t surfaceKeys;
};

// Decodes each field by its byte position, so neither host byte order nor struct padding matters.
// It reads 28 bytes without checking a length: Load compares the size with kHeaderSize first, and
// GetVFX passes only blocks that Load accepted.
Header ReadHeader(const uint8_t* p) {
    Header h;
    h.magic = LoadLE32(p);
    h.version = static_cast<int16_t>(LoadLE16(p + 4));
    h.rows = LoadLE16(p + 6);
    h.columns = LoadLE16(p + 8);
    h.effects = LoadLE16(p + 10);
    h.cells = LoadLE32(p + 12);
    h.records = LoadLE32(p + 16);
    h.impactKeys = LoadLE32(p + 20);
    h.surfaceKeys = LoadLE32(p + 24);
    return h;
}

// An array of `count` records at `offset`: inside the block and aligned.
// No records need no array (offset 0 allowed).
bool ArrayFits(uint32_t offset, uint64_t count, uint32_t recordSize, uint32_t alignment, uint32_t size) {
    if (count == 0) return true;
    if (offset == 0 || offset % alignment != 0) return false;
    // The sum is made in 64 bits because a 65535 by 65535 matrix of 2-byte cells needs about 8.6
    // billion bytes, which would wrap in 32 bits and seem to fit.
    return uint64_t{offset} + count * recordSize <= size;
}

// A key table: inside, sorted ascending, every index below `limit`.
const char* CheckKeys(const uint8_t* block, uint32_t offset, uint16_t count, uint32_t size) {
    if (!ArrayFits(offset, count, kKeySize, 4, size)) return "lies outside the table or is misaligned";
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = block + offset + i * kKeySize;
        // The stored index is what FindIndex later returns, so this test keeps a found row or
        // column inside the cell matrix.
        if (LoadLE16(entry + 4) >= count) return "holds an index out of range";
        // Equal neighbours pass. FindIndex then settles on the first of them.
        if (i > 0 && LoadLE32(entry) < LoadLE32(entry - kKeySize)) return "is not sorted";
    }
    return nullptr;
}

// The field that makes the image unusable, or null.
const char* CheckImage(const uint8_t* block, uint32_t size, const Header& h) {
    // Widening the rows before the product keeps it out of int, which 65535 * 65535 would
    // overflow. The cell values themselves are not checked here; GetVFX compares each with the
    // number of effects when it reads it.
    if (!ArrayFits(h.cells, uint64_t{h.rows} * h.columns, 2, 2, size)) return "cell matrix";
    if (!ArrayFits(h.records, h.effects, kEffectRecordSize, 4, size)) return "effect records";
    if (CheckKeys(block, h.impactKeys, h.rows, size) != nullptr) return "impact key table";
    if (CheckKeys(block, h.surfaceKeys, h.columns, size) != nullptr) return "surface key table";
    return nullptr;
}

// The row or column of a key, or `count` when the table lacks it.
uint32_t FindIndex(const uint8_t* keys, uint16_t count, uint32_t key) {
    // Narrows to the first key not below the wanted one. With keys 10, 20, 30 and key 20: mid 1
    // sets hi to 1, mid 0 sets lo to 1, and the search ends at entry 1.
    uint32_t lo = 0;
    uint32_t hi = count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (LoadLE32(keys + mid * kKeySize) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The answer is the index stored beside the key, not the entry's position, so keys can be
    // sorted while rows and columns keep an order of their own.
    if (lo < count && LoadLE32(keys + lo * kKeySize) == key) return LoadLE16(keys + lo * kKeySize + 4);
    return count;
}

}  // namespace

// The reference taken here is held until the destructor has freed the last block, since every
// block goes back through this allocator.
ImpactSurfaceMatrix::ImpactSurfaceMatrix(IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(pAllocator);
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register("ISM");
    m_emptyVFX.Clear();
}

// The order matters: unregister first, then free the blocks while their entries still point to
// them, and release the allocator last because FreeStreamData needs it.
ImpactSurfaceMatrix::~ImpactSurfaceMatrix() {
    Unregister("ISM");
    // Nobody can unload a table once its handler is gone: free them here.
    for (const Table& table : m_tables) FreeStreamData(const_cast<uint8_t*>(table.pBlock), m_pAllocator);
    m_tables.clear();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// The answer points into m_tables, so it holds only until the next Load or Remove changes the
// vector. The binary search relies on Load inserting in hash order.
const ImpactSurfaceMatrix::Table* ImpactSurfaceMatrix::FindTable(uint32_t nameHash) const {
    if (m_tables.empty()) return nullptr;
    if (nameHash == 0) return &m_tables.front();
    auto it = std::lower_bound(m_tables.begin(), m_tables.end(), nameHash,
                               [](const Table& t, uint32_t h) { return t.nameHash < h; });
    return it != m_tables.end() && it->nameHash == nameHash ? &*it : nullptr;
}

// On success the block itself is the resource pointer, and Unload finds the table again by that
// address. Checks run from cheap to deep: name and size, stream length, header length, magic,
// version, then the arrays, each relying on those before it.
void* ImpactSurfaceMatrix::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                                QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_ASSERT(pStream);
    if (pStream == nullptr || pName == nullptr) return nullptr;
    const uint32_t hash = CommonHash(pName);
    // Hash 0 is left out because FindTable answers the first table for it, which would make an
    // unrelated table look like a duplicate.
    if (FindTable(hash) != nullptr && hash != 0) {
        ZU_WARNING(false, "Impact table %s, already loaded. Ignoring load request.\n", pName);
        return nullptr;
    }
    if (size == 0) return nullptr;
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Impact table", pName,
                           "the resource is larger than its stream");
        return nullptr;
    }
    // Written before the read, so the caller sees the size even when the image is refused further
    // down.
    if (pHandlerData != nullptr) *pHandlerData = size;

    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 16);
    LoadInfo loadInfo(pStream, size, m_pAllocator, alignment);
    const uint32_t result = GetDataFromStream(loadInfo);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    auto* block = static_cast<uint8_t*>(loadInfo.m_pData);
    if (result != RET_SUCCESS) {
        // A failed read can still leave a block behind, and no table entry owns it yet.
        if (block != nullptr) FreeStreamData(block, m_pAllocator);
        return nullptr;
    }
    // From here until the table is inserted the block belongs to this call, so each later refusal
    // must leave through this lambda or the block leaks.
    auto refuse = [&]() -> void* {
        FreeStreamData(block, m_pAllocator);
        return nullptr;
    };
    if (size < kHeaderSize) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Impact table", pName, "the header is cut short");
        return refuse();
    }
    const Header h = ReadHeader(block);
    if (h.magic != kMagic) {
        ZU_WARNING(false, "ImpactSurfaceMatrix::Load %s wrong data stream, magic cookie doesn't match (%d != %d)",
                   pName, static_cast<int>(h.magic), static_cast<int>(kMagic));
        // The warning site is Debug's; the refusal is named in every build.
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Impact table", pName, "the magic word is %u, not %u",
                           h.magic, kMagic);
        return refuse();
    }
    if (h.version != kVersion) {
        ZU_WARNING(false,
                   "Error - Invalid ImpactSurfaceMatrix version: %s %d.  The main cause of this error is that "
                   "your \\config\\buildruleassignments.ini.xml file is out of date.",
                   pName, h.version);
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Impact table", pName, "version %d is not %d",
                           static_cast<int>(h.version), static_cast<int>(kVersion));
        return refuse();
    }
    if (const char* field = CheckImage(block, size, h)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Impact table", pName, "the %s does not fit the table",
                           field);
        return refuse();
    }

    // The effects vector gets its full length now, so that the loop can fill it by index and a
    // cell value can index it directly.
    Table table{hash, block, size, std::vector<VFXGuid>(h.effects)};
    for (uint32_t i = 0; i < h.effects; ++i) {
        // Records are 32 bytes apart and the GUID fills the first 16, so record 2 starts 64 bytes
        // after h.records.
        const uint8_t* record = block + h.records + i * kEffectRecordSize;
        const Guid guid(LoadLE32(record), LoadLE32(record + 4), LoadLE32(record + 8), LoadLE32(record + 12));
        Pyra::GetNameFromGUID(&guid, &table.effects[i]);
    }
    auto at = std::lower_bound(m_tables.begin(), m_tables.end(), hash,
                               [](const Table& t, uint32_t k) { return t.nameHash < k; });
    // Inserting may move other entries, but a moved vector keeps its storage, so identifiers that
    // GetVFX handed out stay valid until their own table is removed.
    m_tables.insert(at, std::move(table));
    return block;
}

void ImpactSurfaceMatrix::Remove(const uint8_t* pBlock) {
    // A linear search, because the tables are sorted by name hash and not by address.
    auto it = std::find_if(m_tables.begin(), m_tables.end(), [&](const Table& t) { return t.pBlock == pBlock; });
    if (it == m_tables.end()) {
        ZU_WARNING(false, "Attempting to unload ImpactTable that is not the currently loaded impact table\n");
        return;
    }
    FreeStreamData(const_cast<uint8_t*>(it->pBlock), m_pAllocator);
    m_tables.erase(it);
}

bool ImpactSurfaceMatrix::Unload(const char* /*pTypeName*/, void* pResource) {
    ZU_ASSERT(pResource);
    Remove(static_cast<const uint8_t*>(pResource));
    return true;
}

// Never answers null: each miss gives m_emptyVFX. A hit goes from table to row and column, then to
// a cell, then to the identifier resolved at load.
const VFXGuid* ImpactSurfaceMatrix::GetVFX(uint32_t impactKey, uint32_t surfaceKey, uint32_t tableNameHash) {
    const Table* table = FindTable(tableNameHash);
    if (table == nullptr) {
        // The flag is never reset, so a missing table is warned about once in the life of this
        // object, however many lookups fail.
        if (!m_reportedNoTable) {
            m_reportedNoTable = true;
            ZU_WARNING(false, "ImpactSurfaceMatrix::GetVFX called with data not loaded (or possibly unloaded).");
        }
        return &m_emptyVFX;
    }
    const Header h = ReadHeader(table->pBlock);
    const uint32_t row = FindIndex(table->pBlock + h.impactKeys, h.rows, impactKey);
    const uint32_t column = FindIndex(table->pBlock + h.surfaceKeys, h.columns, surfaceKey);
    // FindIndex answers h.rows for an unknown key, so the warning prints that count and not the
    // key. A table without rows ends here too.
    if (row >= h.rows) {
        ZU_WARNING(false, "ImpactSurfaceMatrix::GetVFX called with illegal impact type %d (range is 0 to %d.",
                   static_cast<int>(row), h.rows - 1);
        return &m_emptyVFX;
    }
    if (column >= h.columns) {
        ZU_WARNING(false, "ImpactSurfaceMatrix::GetVFX called with illegal surface type %d (range is 0 to %d.",
                   static_cast<int>(column), h.columns - 1);
        return &m_emptyVFX;
    }
    // With 3 columns, row 2 and column 1 give cell 2 * 3 + 1 = 7, at byte 14 of the matrix.
    // CheckImage has fitted the whole matrix into the 32-bit size, so this sum cannot wrap.
    const uint16_t cell = LoadLE16(table->pBlock + h.cells + 2 * (row * h.columns + column));
    // A cell past the effect records (0xFFFF among them) plays nothing.
    if (cell >= table->effects.size()) return &m_emptyVFX;
    return &table->effects[cell];
}

const VFXGuid* ImpactSurfaceMatrix::GetVFXForImpactName(const char* pImpactName, uint32_t surfaceKey,
                                                        uint32_t tableNameHash) {
    if (pImpactName == nullptr) return &m_emptyVFX;
    // Only the impact type is given by name; the surface and the table still come as hashes.
    return GetVFX(CommonHash(pImpactName), surfaceKey, tableNameHash);
}

uint32_t ImpactSurfaceMatrix::IsTableLoaded(const char* pTableName) const {
    if (pTableName == nullptr || m_tables.empty()) return 0;
    const uint32_t hash = CommonHash(pTableName);
    // Hash 0 would match the first table in FindTable, and 0 is also the answer for a table that
    // is not loaded.
    return FindTable(hash) != nullptr && hash != 0 ? hash : 0;
}
