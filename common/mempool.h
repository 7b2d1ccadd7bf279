#pragma once

// Fixed-size object pools that grow in whole chunks and stamp every entry
// with its allocation serial number, so leaks can be listed without side
// tables. Every pool is also a named pool of one global registry, which can
// compact and report all pools at once and can flag one chosen allocation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/assert.h"

class MemPoolBase {
public:
    // Given each entry that is still in use by ReportLeaks.
    typedef void (*ReportFunc)(void* pEntry);

    MemPoolBase();
    virtual ~MemPoolBase();
    // A copy would sit in the registry under the same link and free the same memory.
    MemPoolBase(const MemPoolBase&) = delete;
    MemPoolBase& operator=(const MemPoolBase&) = delete;

    virtual void Compact() = 0;
    virtual void ReportLeaks(ReportFunc pfnReport) = 0;

    // Writes the trap report for the allocation now being made.
    void ReportTrap();
    // Compacts every registered pool, newest first, and reports its leaks.
    static void CompactAndReportAll();

    // The allocation count at which the trap report is written; -1 for none.
    void SetTrapIndex(int32_t index) { m_trapIndex = index; }

protected:
    MemPoolBase* m_pNext;
    const char* m_pName;
    uint32_t m_allocCount;
    int32_t m_trapIndex;

private:
    static MemPoolBase* s_pHead;
};

template <typename T>
class MemPool : public MemPoolBase {
    // Chunks come from the platform allocation, whose blocks carry the
    // fundamental alignment and no more.
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned pool entries");
    static_assert(sizeof(T) < 0x10000000u, "pool entries must fit a 32-bit stride");

public:
    // Stamp of an entry that is on the free list.
    static constexpr uint32_t kFreeStamp = 0xCDCDCDCDu;

    MemPool(uint32_t entriesPerChunk, uint32_t maxChunks, const char* name,
            uint32_t nWordAlign = 1)
        : m_numFree(0),
          m_numUsed(0),
          m_total(0),
          entriesPerChunk(entriesPerChunk),
          m_numChunks(0),
          maxChunks(maxChunks),
          nWordAlign(nWordAlign),
          m_stride(0),
          m_ppChunks(nullptr),
          m_pFreeList(nullptr) {
        // Without a name the pool keeps the base's, which the reports can print.
        if (name != nullptr) m_pName = name;
        m_ppChunks = static_cast<uint8_t**>(std::calloc(maxChunks, sizeof(uint8_t*)));
        ZU_ASSERT((nWordAlign == 1) || (nWordAlign == 2) || (nWordAlign == 4));
        // Any other value gives no usable rounding: fall back to word alignment.
        if (nWordAlign != 1 && nWordAlign != 2 && nWordAlign != 4) this->nWordAlign = 1;
        uint32_t align = 4 * this->nWordAlign;
        // Entries must stay aligned for T even when the words asked for are fewer.
        if (alignof(T) > align) align = uint32_t(alignof(T));
        m_stride = (uint32_t(sizeof(T)) + 8 + align - 1) / align * align;
    }

    ~MemPool() override {
        if (m_ppChunks != nullptr) {
            for (uint32_t i = 0; i < m_numChunks; ++i) std::free(m_ppChunks[i]);
            std::free(m_ppChunks);
        }
    }

    // Raw storage for one T; the caller constructs it. Null when the pool has
    // reached its chunk limit or no memory is left.
    T* Alloc(size_t size) {
        ZU_ASSERT(size == sizeof(T));
        // A larger request than an entry holds would overrun the entry.
        if (size > sizeof(T)) return nullptr;
        if (m_pFreeList == nullptr && !Grow()) return nullptr;

        uint8_t* pEntry = m_pFreeList;
        m_pFreeList = EntryAt(GetLink(pEntry));
        ++m_numUsed;
        --m_numFree;
        SetStamp(pEntry, m_allocCount);
        if (m_trapIndex >= 0 && m_allocCount == uint32_t(m_trapIndex)) ReportTrap();
        ++m_allocCount;
        return reinterpret_cast<T*>(pEntry);
    }

    void Free(void* pObject) {
        if (pObject == nullptr) return;
        uint8_t* pEntry = static_cast<uint8_t*>(pObject);
        const uint32_t index = IndexOf(pEntry);
        // Only entries of this pool that are in use may go on the free list:
        // anything else would link foreign memory or loop the list.
        ZU_ASSERT(index != kNoLink);
        if (index == kNoLink) return;
        ZU_ASSERT(GetStamp(pEntry) != kFreeStamp);
        if (GetStamp(pEntry) == kFreeStamp) return;
        SetLink(pEntry, m_pFreeList ? IndexOf(m_pFreeList) : kNoLink);
        m_pFreeList = pEntry;
        --m_numUsed;
        ++m_numFree;
        SetStamp(pEntry, kFreeStamp);
    }

    void ReportLeaks(ReportFunc pfnReport) override {
        for (uint32_t c = 0; c < m_numChunks; ++c) {
            for (uint32_t e = 0; e < entriesPerChunk; ++e) {
                uint8_t* pEntry = m_ppChunks[c] + size_t(e) * m_stride;
                const uint32_t stamp = GetStamp(pEntry);
                if (stamp == kFreeStamp) continue;
                ZU_WARNING(stamp == kFreeStamp, "Mempool %s alloc: %d\n", m_pName, int(stamp));
                if (pfnReport != nullptr) pfnReport(pEntry);
            }
        }
    }

    // Gives back every chunk whose entries are all free.
    void Compact() override {
        if (m_numChunks == 0) return;
        uint32_t* pCounts = new (std::nothrow) uint32_t[m_numChunks];
        if (pCounts == nullptr) return;
        for (uint32_t c = 0; c < m_numChunks; ++c) pCounts[c] = 0;

        for (uint8_t* pEntry = m_pFreeList; pEntry != nullptr; pEntry = EntryAt(GetLink(pEntry))) {
            const uint32_t index = IndexOf(pEntry);
            const int32_t i = (index == kNoLink) ? -1 : int32_t(index / entriesPerChunk);
            ZU_ASSERT(i >= 0);
            // A list that leaves the chunks cannot be trusted to rebuild.
            if (i < 0) {
                delete[] pCounts;
                return;
            }
            ++pCounts[i];
        }

        // Each kept chunk's count becomes its place in the closed-up table.
        uint32_t kept = 0;
        for (uint32_t c = 0; c < m_numChunks; ++c)
            pCounts[c] = (pCounts[c] == entriesPerChunk) ? kNoLink : kept++;
        if (kept == m_numChunks) {
            delete[] pCounts;
            return;
        }

        // Links are entry numbers, which change as chunks move down: relink the
        // entries that stay, in their old order, under their new numbers.
        uint8_t* pHead = nullptr;
        uint8_t* pTail = nullptr;
        for (uint8_t* pEntry = m_pFreeList; pEntry != nullptr;) {
            uint8_t* pNext = EntryAt(GetLink(pEntry));
            const uint32_t index = IndexOf(pEntry);
            const uint32_t newChunk = pCounts[index / entriesPerChunk];
            if (newChunk != kNoLink) {
                const uint32_t newIndex = newChunk * entriesPerChunk + index % entriesPerChunk;
                if (pTail != nullptr)
                    SetLink(pTail, newIndex);
                else
                    pHead = pEntry;
                pTail = pEntry;
            }
            pEntry = pNext;
        }
        if (pTail != nullptr) SetLink(pTail, kNoLink);
        m_pFreeList = pHead;

        const uint32_t released = (m_numChunks - kept) * entriesPerChunk;
        for (uint32_t c = 0; c < m_numChunks; ++c) {
            if (pCounts[c] == kNoLink)
                std::free(m_ppChunks[c]);
            else
                m_ppChunks[pCounts[c]] = m_ppChunks[c];
        }
        for (uint32_t c = kept; c < m_numChunks; ++c) m_ppChunks[c] = nullptr;
        m_numChunks = kept;
        // The released entries are neither free nor part of the pool any more.
        m_numFree -= released;
        m_total -= released;
        delete[] pCounts;
    }

    uint32_t GetNumFree() const { return m_numFree; }
    uint32_t GetNumUsed() const { return m_numUsed; }
    uint32_t GetTotal() const { return m_total; }
    uint32_t GetNumChunks() const { return m_numChunks; }
    uint32_t GetStride() const { return m_stride; }

private:
    // Links inside entries are 32-bit entry numbers (chunk x entriesPerChunk +
    // place in chunk), which keeps the entry layout at object, stamp, link.
    static constexpr uint32_t kNoLink = 0xFFFFFFFFu;

    static uint32_t ReadWord(const uint8_t* p) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    static void WriteWord(uint8_t* p, uint32_t word) { std::memcpy(p, &word, sizeof word); }
    static uint32_t GetStamp(const uint8_t* pEntry) { return ReadWord(pEntry + sizeof(T)); }
    static void SetStamp(uint8_t* pEntry, uint32_t stamp) { WriteWord(pEntry + sizeof(T), stamp); }
    static uint32_t GetLink(const uint8_t* pEntry) { return ReadWord(pEntry + sizeof(T) + 4); }
    static void SetLink(uint8_t* pEntry, uint32_t link) { WriteWord(pEntry + sizeof(T) + 4, link); }

    uint8_t* EntryAt(uint32_t index) const {
        if (index == kNoLink || entriesPerChunk == 0) return nullptr;
        const uint32_t chunk = index / entriesPerChunk;
        if (chunk >= m_numChunks) return nullptr;
        return m_ppChunks[chunk] + size_t(index % entriesPerChunk) * m_stride;
    }

    // The entry number of an entry start inside one of the chunks, or kNoLink.
    uint32_t IndexOf(const uint8_t* pEntry) const {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(pEntry);
        const uintptr_t chunkBytes = uintptr_t(entriesPerChunk) * m_stride;
        for (uint32_t c = 0; c < m_numChunks; ++c) {
            const uintptr_t base = reinterpret_cast<uintptr_t>(m_ppChunks[c]);
            if (addr < base || addr - base >= chunkBytes) continue;
            if ((addr - base) % m_stride != 0) return kNoLink;
            return c * entriesPerChunk + uint32_t((addr - base) / m_stride);
        }
        return kNoLink;
    }

    // Adds one zeroed chunk whose entries, all free, head the free list.
    bool Grow() {
        if (m_ppChunks == nullptr || m_numChunks >= maxChunks || entriesPerChunk == 0) return false;
        // Entry numbers must stay below kNoLink.
        if (uint64_t(m_numChunks + 1) * entriesPerChunk >= kNoLink) return false;
        uint8_t* pEntry = static_cast<uint8_t*>(std::calloc(entriesPerChunk, m_stride));
        ZU_ASSERT(pEntry);
        if (pEntry == nullptr) return false;
        m_ppChunks[m_numChunks] = pEntry;
        const uint32_t first = m_numChunks * entriesPerChunk;
        for (uint32_t e = 0; e < entriesPerChunk; ++e) {
            uint8_t* p = pEntry + size_t(e) * m_stride;
            SetStamp(p, kFreeStamp);
            // Only an empty pool grows, so the last entry ends the list.
            SetLink(p, (e + 1 < entriesPerChunk) ? first + e + 1 : kNoLink);
        }
        m_pFreeList = pEntry;
        ++m_numChunks;
        m_total += entriesPerChunk;
        m_numFree += entriesPerChunk;
        return true;
    }

    uint32_t m_numFree;
    uint32_t m_numUsed;
    uint32_t m_total;
    uint32_t entriesPerChunk;
    uint32_t m_numChunks;
    uint32_t maxChunks;
    uint32_t nWordAlign;
    uint32_t m_stride;
    uint8_t** m_ppChunks;
    uint8_t* m_pFreeList;
};
