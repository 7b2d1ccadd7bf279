// The entity data manager's entries, blocks and spawn filter.
#include "framework/core/persistence/entitydatamanager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vandre/src/plcore/qvbytes.h"
#include "common/report.h"

// Keeps data blocks under a pair of instance id and data id, and turns the persistent ones into a
// packet and back. One sorted vector holds the keys and block pointers; lookup, insertion and the
// spawn filter all search it through LowerBound, so an insertion must keep the order that Before
// defines. AllocData is the one way in, for callers and restore alike, and entries leave only when
// the manager is destroyed. The filter is installed only if the sim manager exists at
// construction.
EntityDataManager::EntityDataManager(uint32_t capacity, IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(m_pAllocator);
    m_entries.reserve(capacity);
    if (SimManager* sim = SimManager::GetSingletonPtr()) {
        sim->SetSpawnFilter(*this);
        m_filterInstalled = true;
    }
}

EntityDataManager::~EntityDataManager() {
    // Blocks go back in reverse key order; pointers handed out by AllocData and FindData end here.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (m_pAllocator != nullptr) m_pAllocator->Free(it->pBlock, 0);
    m_entries.clear();
    // Fetched again, not remembered from construction, because the sim manager may be gone by now.
    SimManager* sim = SimManager::GetSingletonPtr();
    if (m_filterInstalled && sim != nullptr) sim->RemoveSpawnFilter(*this);
}

// The first differing id word decides; the data id counts only when all four are equal. It
// compares as signed, so 0xFFFFFFFF (-1) sorts before 0.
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
    // Entries before `low` order before the key, and those from low + count on do not. With count
    // 5, half is 2: if low[2] orders before the key, low moves by 3 and 2 entries remain, else the
    // first 2 remain.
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
    // Summed in 64 bits: a size of 0xFFFFFFF8 plus the 8-byte header would wrap to 0 in 32 bits
    // and pass as a tiny request.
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
    // This leaves the header fields unset, hence the two stores below. The data bytes are not
    // cleared either; the caller has to fill them.
    DataBlock* block = ::new (memory) DataBlock;
    block->m_size = size;
    block->m_flags = 0;
    // The position is turned into an index because insert needs it on the mutable vector.
    // Insertion may move entries, but the blocks are separate allocations, so block pointers held
    // by callers stay valid.
    m_entries.insert(m_entries.begin() + (LowerBound(instanceId, dataId) - m_entries.begin()),
                     Entry{instanceId, dataId, block});
    return block;
}

EntityDataManager::DataBlock* EntityDataManager::FindData(const Guid& instanceId, uint32_t dataId) const {
    const auto it = LowerBound(instanceId, dataId);
    // For an absent key LowerBound gives the next larger entry or the end, so both key parts must
    // be compared.
    if (it == m_entries.end() || it->instanceId != instanceId || it->dataId != dataId) return nullptr;
    return it->pBlock;
}

// Can only turn a true verdict to false; a refusal by an earlier filter stands without a lookup.
bool EntityDataManager::Filter(bool verdict, const Guid& instanceId) {
    return verdict && FindData(instanceId, kRemovedDataId) == nullptr;
}

namespace {

// A chunk's length in the packet: its header and data, rounded up to a word.
uint64_t ChunkBytes(uint32_t dataBytes) {
    // For 5 data bytes: 5 + 28 = 33, rounded up to 36.
    return (uint64_t{dataBytes} + EntityDataManager::kChunkHeaderBytes + 3) & ~uint64_t{3};
}

uint64_t RoundUp4(uint32_t bytes) { return (uint64_t{bytes} + 3) & ~uint64_t{3}; }

}  // namespace

uint32_t EntityDataManager::PersistableGetSize(uint32_t storageKey) {
    if (storageKey != kStorageKey) return sizeof(uint32_t);
    // Starts with the chunk count word. One persistent block of 5 bytes gives 4 + 36 = 40.
    uint64_t bytes = sizeof(uint32_t);
    for (const Entry& entry : m_entries) {
        ZU_ASSERT_MSG(entry.pBlock, "pChunk");
        if (entry.pBlock != nullptr && entry.pBlock->IsPersistent()) bytes += ChunkBytes(entry.pBlock->GetSize());
    }
    // A total past 32 bits cannot be saved; the save stops at its buffer's end.
    return bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : UINT32_MAX;
}

void EntityDataManager::PersistableSave(uint32_t storageKey, void* pBuffer, uint32_t bufferSize) {
    if (storageKey != kStorageKey) return;
    uint64_t nBytes = bufferSize;
    ZU_CHECK_MSG(pBuffer != nullptr && nBytes >= sizeof(uint32_t), , "nBytes >= sizeof( uint32_t )");
    uint8_t* const start = static_cast<uint8_t*>(pBuffer);
    // The count's place is left open and filled last, when the number of chunks that fitted is
    // known.
    uint8_t* out = start + sizeof(uint32_t);
    nBytes -= sizeof(uint32_t);
    uint32_t count = 0;
    for (const Entry& entry : m_entries) {
        ZU_ASSERT_MSG(entry.pBlock, "pChunk");
        if (entry.pBlock == nullptr || !entry.pBlock->IsPersistent()) continue;
        const uint32_t size = entry.pBlock->GetSize();
        const uint64_t nChunkBytes = uint64_t{size} + kChunkHeaderBytes;
        // Compares without padding, so a final chunk of 5 data bytes fits in 33 remaining bytes.
        // This also guarantees that `advance` below is not less than nChunkBytes.
        if (nBytes < nChunkBytes) {
            guidstr_t text;
            ReportPrintf(REPORT_ERROR, "EntityDataManager::PersistableSave: No room left for the chunk of %s (%d).\n",
                         entry.instanceId.ToString(text).c_str(), static_cast<int32_t>(entry.dataId));
            ZU_ASSERT_MSG(false, "nBytes >= nChunkBytes");
            break;
        }
        for (uint32_t word = 0; word < 4; ++word) StoreLE32(out + 4 * word, entry.instanceId.GetWord(word));
        StoreLE32(out + 16, entry.dataId);
        StoreLE32(out + 20, size);
        StoreLE32(out + 24, entry.pBlock->m_flags);
        if (size != 0) std::memcpy(out + kChunkHeaderBytes, entry.pBlock->GetData(), size);
        // The last chunk's padding may lie past a buffer cut to its data.
        const uint64_t advance = std::min<uint64_t>(ChunkBytes(size), nBytes);
        // Zeroes the padding so that no stale buffer bytes are saved: 3 bytes for a chunk of 33
        // when 36 are left, none when only 33 are.
        std::memset(out + nChunkBytes, 0, static_cast<size_t>(advance - nChunkBytes));
        out += advance;
        nBytes -= advance;
        ++count;
    }
    StoreLE32(start, count);
}

bool EntityDataManager::PersistableRestore(uint32_t storageKey, const void* pData, uint32_t dataSize, uint32_t) {
    if (storageKey != kStorageKey) return true;
    const uint8_t* in = static_cast<const uint8_t*>(pData);
    // A null packet counts as empty and takes the too-short path.
    uint64_t left = pData != nullptr ? dataSize : 0;
    if (left < sizeof(uint32_t)) {
        ReportPrintf(REPORT_ERROR,
                     "EntityDataManager::PersistableRestore: Data packet is too short to hold even a chunk count.\n");
        return true;
    }
    const uint32_t count = LoadLE32(in);
    in += sizeof(uint32_t);
    left -= sizeof(uint32_t);
    // The count is only an upper limit: the header and data are checked against `left` in each
    // round, before they are read.
    for (uint32_t chunk = 0; chunk < count; ++chunk) {
        if (left < kChunkHeaderBytes) {
            ReportPrintf(REPORT_ERROR, "EntityDataManager::PersistableRestore: Unexpected end of chunk header.\n");
            return true;
        }
        const Guid instanceId(LoadLE32(in), LoadLE32(in + 4), LoadLE32(in + 8), LoadLE32(in + 12));
        const uint32_t dataId = LoadLE32(in + 16);
        const uint32_t size = LoadLE32(in + 20);
        const uint32_t flags = LoadLE32(in + 24);
        in += kChunkHeaderBytes;
        left -= kChunkHeaderBytes;
        // Rounded in 64 bits, so a size of 0xFFFFFFFF becomes 0x100000000, which exceeds any
        // packet, and not 0.
        const uint64_t dataBytes = RoundUp4(size);
        if (left < dataBytes) {
            ReportPrintf(REPORT_ERROR, "EntityDataManager::PersistableRestore: Unexpected end of chunk data.\n");
            return true;
        }
        // Tested before AllocData, which would assert on a taken key and answer null, ending the
        // restore.
        if (FindData(instanceId, dataId) != nullptr) {
            // The entry already held keeps its block; the saved one is passed over.
            guidstr_t text;
            ReportPrintf(REPORT_ERROR, "EntityDataManager::PersistableRestore: %s (%d) is present already; chunk ignored.\n",
                         instanceId.ToString(text).c_str(), static_cast<int32_t>(dataId));
        } else {
            DataBlock* pChunk = AllocData(size, instanceId, dataId);
            // AllocData has reported why; the chunks before stay.
            ZU_CHECK(pChunk, true);
            // The whole flag word is taken over, so the persistent bit survives and the block is
            // part of the next save.
            pChunk->m_flags = flags;
            if (size != 0) std::memcpy(pChunk->GetData(), in, size);
        }
        in += dataBytes;
        // Runs for ignored chunks too, to keep the next header aligned with the read position.
        left -= dataBytes;
    }
    return true;
}
