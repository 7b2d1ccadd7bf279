#pragma once

// A fixed-capacity ring queue. Its storage is allocated once at construction;
// pushing and popping never allocate.

#include <cstdint>
#include <new>

#include "common/assert.h"

template <typename T>
class Queue {
public:
    explicit Queue(int32_t maxsize) : m_arr(nullptr), m_maxsize(0), m_head(0), m_size(0) {
        ZU_ASSERT(maxsize > 0);
        if (maxsize > 0) m_arr = new (std::nothrow) T[static_cast<uint32_t>(maxsize)];
        ZU_ASSERT(m_arr);
        // A queue without storage holds nothing and refuses every push.
        if (m_arr != nullptr) m_maxsize = maxsize;
    }

    virtual ~Queue() { delete[] m_arr; }

    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // False, with the queue unchanged, when it is full or has no storage.
    bool Push(const T& element) {
        ZU_ASSERT(m_arr);
        ZU_ASSERT(m_size < m_maxsize);
        if (m_arr == nullptr || m_size >= m_maxsize) return false;
        int32_t slot = m_head + m_size;
        if (slot >= m_maxsize) slot -= m_maxsize;
        m_arr[slot] = element;
        ++m_size;
        return true;
    }

    // False, with `out` untouched, when the queue is empty.
    bool Pop(T& out) {
        ZU_ASSERT(m_arr);
        ZU_ASSERT(!Empty ());
        if (m_arr == nullptr || Empty()) return false;
        out = m_arr[m_head];
        if (++m_head >= m_maxsize) m_head = 0;
        --m_size;
        return true;
    }

    bool Empty() const { return m_size == 0; }
    bool Full() const { return m_size >= m_maxsize; }
    int32_t Size() const { return m_size; }
    int32_t Capacity() const { return m_maxsize; }
    // The element `index` places after the oldest; null past the end.
    T* At(int32_t index) {
        if (index < 0 || index >= m_size) return nullptr;
        int32_t slot = m_head + index;
        if (slot >= m_maxsize) slot -= m_maxsize;
        return &m_arr[slot];
    }
    const T* At(int32_t index) const { return const_cast<Queue*>(this)->At(index); }
    // Empties the queue; its storage stays.
    void Clear() {
        m_head = 0;
        m_size = 0;
    }

protected:
    T* m_arr;
    int32_t m_maxsize;
    int32_t m_head;  // index of the oldest element
    int32_t m_size;  // number of elements
};
