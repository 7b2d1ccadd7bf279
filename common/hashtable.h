#pragma once

// A chained hash table keyed by 32-bit hashes. Its bins and its entries come
// from the allocator it is given (by default the common library's, which is
// the global heap in the program); entries come in blocks of 52 and are
// recycled through a free list, so adding and removing never frees single
// entries. The allocator must outlive the table.

#include <cstdint>
#include <new>

#include "common/allocator.h"
#include "common/assert.h"

template <typename T>
class HashTable {
public:
    // Results of Add.
    enum : int {
        ADD_OK = 0,
        ADD_KEY_IN_USE = 1,       // the key holds another object
        ADD_ALREADY_PRESENT = 2,  // the key already holds this very object
        ADD_FAILED = 3,           // no object, no bins or no entry could be had
    };
    // Results of Remove.
    enum : int {
        REM_OK = 0,
        REM_NOT_FOUND = 1,
    };

    // Gives the key of a stored object.
    typedef uint32_t (*HashFunc)(const T* pObj);

    static const uint32_t ENTRIES_PER_BLOCK = 52;

    HashTable(uint32_t numBins, HashFunc hashFunc, IAllocator* pAllocator = GetDefaultAllocator())
        : m_hashFunc(hashFunc), m_bins(nullptr), m_numBins(numBins), m_pFreeList(nullptr),
          m_numEntries(0), m_pBlocks(nullptr), m_pAllocator(pAllocator) {
        ZU_ASSERT(m_hashFunc);
        ZU_ASSERT(m_numBins > 0);
        if (m_numBins > 0) {
            // Counted in 64 bits: a bin count whose bins no 32-bit request can
            // hold is refused without asking.
            const uint64_t bytes = uint64_t(m_numBins) * sizeof(Entry*);
            m_bins = static_cast<Entry**>(bytes <= UINT32_MAX ? Take(uint32_t(bytes), alignof(Entry*)) : nullptr);
            ZU_ASSERT(m_bins);
            if (m_bins != nullptr)
                for (uint32_t i = 0; i < m_numBins; ++i) m_bins[i] = nullptr;
        }
        // Without bins every operation answers as for an empty table.
        if (m_bins == nullptr) m_numBins = 0;
    }

    ~HashTable() {
        Clear();
        if (m_bins != nullptr) m_pAllocator->Free(m_bins, m_numBins * uint32_t(sizeof(Entry*)));
    }

    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // When `owned` is set the table destroys the object with its entry; an owned
    // object that the table cannot keep is destroyed at once, since its caller
    // handed it over.
    int Add(uint32_t key, T* pObj, bool owned = false) {
        ZU_ASSERT(pObj);
        if (pObj == nullptr) return ADD_FAILED;
        if (m_bins == nullptr) {
            if (owned) delete pObj;
            return ADD_FAILED;
        }
        Entry*& rBin = m_bins[key % m_numBins];
        for (Entry* pEntry = rBin; pEntry != nullptr; pEntry = pEntry->pNext) {
            if (pEntry->key != key) continue;
            if (pEntry->pObj == pObj) return ADD_ALREADY_PRESENT;
            if (owned) delete pObj;
            return ADD_KEY_IN_USE;
        }
        Entry* pEntry = TakeEntry();
        if (pEntry == nullptr) {
            if (owned) delete pObj;
            return ADD_FAILED;
        }
        pEntry->key = key;
        pEntry->pObj = pObj;
        pEntry->owned = owned ? 1 : 0;
        pEntry->pNext = rBin;
        rBin = pEntry;
        return ADD_OK;
    }

    T* Find(uint32_t key) const {
        if (m_bins == nullptr) return nullptr;
        for (Entry* pEntry = m_bins[key % m_numBins]; pEntry != nullptr; pEntry = pEntry->pNext)
            if (pEntry->key == key) return pEntry->pObj;
        return nullptr;
    }

    int Remove(uint32_t key) {
        if (m_bins == nullptr) return REM_NOT_FOUND;
        for (Entry** ppLink = &m_bins[key % m_numBins]; *ppLink != nullptr;
             ppLink = &(*ppLink)->pNext) {
            Entry* pEntry = *ppLink;
            if (pEntry->key != key) continue;
            *ppLink = pEntry->pNext;
            GiveUp(pEntry);
            return REM_OK;
        }
        return REM_NOT_FOUND;
    }

    // Gives up every entry and returns every entry block to the heap.
    void Clear() {
        for (uint32_t i = 0; i < m_numBins; ++i) {
            while (Entry* pEntry = m_bins[i]) {
                m_bins[i] = pEntry->pNext;
                GiveUp(pEntry);
            }
        }
        ZU_ASSERT(IsEmpty());
        while (Block* pBlock = m_pBlocks) {
            m_pBlocks = pBlock->pNext;
            m_pAllocator->Free(pBlock, sizeof(Block));
        }
        m_pFreeList = nullptr;
    }

    bool IsEmpty() const { return m_numEntries == 0; }
    uint32_t GetNumEntries() const { return m_numEntries; }

protected:
    struct Entry {
        uint32_t key;
        T* pObj;
        Entry* pNext;
        uint8_t owned;
    };
    struct Block {
        Block* pNext;
        Entry entries[ENTRIES_PER_BLOCK];
    };

    Entry* TakeEntry() {
        if (m_pFreeList == nullptr) {
            void* pMem = Take(sizeof(Block), alignof(Block));
            if (pMem != nullptr) {
                Block* pBlock = new (pMem) Block;
                pBlock->pNext = m_pBlocks;
                m_pBlocks = pBlock;
                for (uint32_t i = ENTRIES_PER_BLOCK; i-- > 0;) {
                    pBlock->entries[i].pNext = m_pFreeList;
                    m_pFreeList = &pBlock->entries[i];
                }
            }
        }
        Entry* pEntry = m_pFreeList;
        ZU_ASSERT(pEntry);
        if (pEntry == nullptr) return nullptr;
        m_pFreeList = pEntry->pNext;
        ++m_numEntries;
        return pEntry;
    }

    void* Take(uint32_t bytes, uint32_t alignment) {
        if (m_pAllocator == nullptr) return nullptr;
        AllocParam align(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, alignment);
        return m_pAllocator->Alloc(bytes, &align);
    }

    void GiveUp(Entry* pEntry) {
        if (pEntry->owned) delete pEntry->pObj;
        pEntry->pObj = nullptr;
        pEntry->pNext = m_pFreeList;
        m_pFreeList = pEntry;
        --m_numEntries;
    }

    HashFunc m_hashFunc;
    Entry** m_bins;
    uint32_t m_numBins;
    Entry* m_pFreeList;
    uint32_t m_numEntries;
    Block* m_pBlocks;
    IAllocator* m_pAllocator;
};
