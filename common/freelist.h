#pragma once

// A fixed array of N objects kept inside its owner, handed out through an
// intrusive free list. It never grows: when it runs dry it reports and
// returns null, so the owner's budget for the objects shows up in the log.

#include <cstdint>
#include <cstring>

#include "common/assert.h"
#include "common/report.h"

template <typename T, int N>
class FreeList {
    static_assert(N > 0, "a free list holds at least one object");
    // A free object's first 32-bit word holds the link to the next free one.
    static_assert(sizeof(T) >= sizeof(uint32_t), "objects must be able to hold a link");

public:
    explicit FreeList(const char* name = nullptr) : m_pFree(nullptr), m_numFree(0), m_pName(name) {
        Init();
    }
    FreeList(const FreeList&) = delete;
    FreeList& operator=(const FreeList&) = delete;

    // Puts every object back on the list, in array order.
    void Init() {
        for (int i = 0; i < N; ++i) SetLink(&m_arr[i], (i + 1 < N) ? uint32_t(i + 1) : kNoLink);
        m_pFree = &m_arr[0];
        m_numFree = N;
    }

    T* Alloc(bool assertOnFailure = true) {
        if (m_pFree == nullptr) {
            ReportDefaultPrintf("FreeList<%s,%d>::Alloc FAILED! Pool of %d items was starved.\n",
                                m_pName ? m_pName : "?", N, N);
            if (assertOnFailure) ZU_ASSERT(0);
            return nullptr;
        }
        T* pObject = m_pFree;
        uint32_t next = GetLink(pObject);
        m_pFree = (next < uint32_t(N)) ? &m_arr[next] : nullptr;
        --m_numFree;
        return pObject;
    }

    uint32_t GetNumFree() const { return m_numFree; }

    // Every object, free or handed out, for owners that must visit them all.
    T* begin() { return &m_arr[0]; }
    T* end() { return &m_arr[0] + N; }

    void Free(T* pObject) {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(pObject);
        const uintptr_t first = reinterpret_cast<uintptr_t>(&m_arr[0]);
        const uintptr_t last = reinterpret_cast<uintptr_t>(&m_arr[N - 1]);
        ZU_ASSERT((addr >= first) && (addr <= last));
        // An object from elsewhere is not ours to link: writing it would
        // corrupt memory outside the array, or straddle two of our objects.
        if (addr < first || addr > last) return;
        ZU_ASSERT((addr - first) % sizeof(T) == 0);
        if ((addr - first) % sizeof(T) != 0) return;
        const uint32_t index = uint32_t((addr - first) / sizeof(T));
        SetLink(&m_arr[index], m_pFree ? uint32_t(m_pFree - m_arr) : kNoLink);
        m_pFree = &m_arr[index];
        ++m_numFree;
    }

private:
    // Links are array indices, so they fit the first 32-bit word of any object.
    static constexpr uint32_t kNoLink = 0xFFFFFFFFu;

    static uint32_t GetLink(const T* pObject) {
        uint32_t link;
        std::memcpy(&link, static_cast<const void*>(pObject), sizeof link);
        return link;
    }
    static void SetLink(T* pObject, uint32_t link) {
        std::memcpy(static_cast<void*>(pObject), &link, sizeof link);
    }

    T m_arr[N];
    T* m_pFree;
    uint32_t m_numFree;
    const char* m_pName;
};
