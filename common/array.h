#pragma once

// Array templates of the common library: the growable Array over an
// IAllocator, the fixed-capacity StaticArray that lives inside its owner, and
// RegArr, a key-ordered registry of key-value pairs over an Array.
//
// A failed index assertion lets the call carry on, so every operation checks
// its index again and never touches memory outside its storage.

#include <cstdint>
#include <new>
#include <type_traits>

#include "common/allocator.h"
#include "common/assert.h"

namespace zu_array_detail {

// What an out-of-range index hands back once its assertion has failed: one
// default value per element type, reset on every use so that a stray write
// through an earlier bad index is never read back.
template <typename T>
T& OutOfRangeSlot() {
    static T s_slot;
    s_slot = T();
    return s_slot;
}

}  // namespace zu_array_detail

template <typename T>
class Array {
public:
    Array(IAllocator* allocator, AllocParam* params)
        : m_arr(nullptr), m_Size(0), m_Capacity(0), m_allocator(params, allocator) {}

    ~Array() { Free(); }

    Array(const Array&) = delete;

    Array& operator=(const Array& other) {
        if (&other == this) return *this;
        if (other.m_Capacity == 0) {
            Free();
            return *this;
        }
        // The new block is taken before the old one goes, so a refused
        // allocation leaves this array as it was.
        T* oldArr = m_arr;
        m_arr = Allocate(other.m_Capacity);
        ZU_ASSERT(m_arr);
        if (m_arr == nullptr) {
            m_arr = oldArr;
            return *this;
        }
        DestroyAndRelease(oldArr, m_Size);
        m_Capacity = other.m_Capacity;
        m_Size = other.m_Size;
        for (uint32_t i = 0; i < m_Size; ++i)
            new (PlacementNew(sizeof(T), &m_arr[i])) T(other.m_arr[i]);
        return *this;
    }

    // Appends a copy of the element; returns its slot, or null when no storage
    // could be had.
    T* PushBack(const T& element) {
        if (m_Size == m_Capacity) {
            // The element may live in this array's own storage, which growing
            // releases: keep a copy of it across the move.
            if (m_arr != nullptr && &element >= m_arr && &element < m_arr + m_Size) {
                T copy(element);
                Grow();
                return Append(copy);
            }
            Grow();
        }
        return Append(element);
    }

    void Grow() { Reserve(m_Capacity == 0 ? 1 : m_Capacity * 2); }

    void Reserve(uint32_t n) {
        if (n <= m_Capacity) return;
        T* newArr = Allocate(n);
        ZU_ASSERT(newArr);
        if (newArr == nullptr) return;
        if (m_arr != nullptr) {
            for (uint32_t i = 0; i < m_Size; ++i) {
                new (PlacementNew(sizeof(T), &newArr[i])) T(m_arr[i]);
                m_arr[i].~T();
            }
            m_allocator.GetAllocator()->Free(m_arr, 0);
        }
        m_arr = newArr;
        m_Capacity = n;
    }

    T& operator[](uint32_t idx) {
        ZU_ASSERT(m_arr && (idx < m_Size));
        if (m_arr == nullptr || idx >= m_Size) return zu_array_detail::OutOfRangeSlot<T>();
        return m_arr[idx];
    }

    const T& operator[](uint32_t idx) const {
        ZU_ASSERT(m_arr && (idx < m_Size));
        if (m_arr == nullptr || idx >= m_Size) return zu_array_detail::OutOfRangeSlot<T>();
        return m_arr[idx];
    }

    // Opens a default-constructed slot at objIdx, moving the later elements up,
    // and returns it for the caller to fill; null when the index is past the
    // end or no storage could be had.
    T* Insert(uint32_t objIdx) {
        ZU_ASSERT(objIdx <= m_Size);
        if (objIdx > m_Size) return nullptr;
        if (m_Size == m_Capacity) Grow();
        ZU_ASSERT(m_arr);
        if (m_arr == nullptr || m_Size >= m_Capacity) return nullptr;
        if (objIdx == m_Size) {
            new (PlacementNew(sizeof(T), &m_arr[m_Size])) T;
        } else {
            new (PlacementNew(sizeof(T), &m_arr[m_Size])) T(m_arr[m_Size - 1]);
            for (uint32_t i = m_Size - 1; i > objIdx; --i) m_arr[i] = m_arr[i - 1];
            // A plain record keeps the bytes of the element that was copied up
            // until the caller fills it; an element that owns something is
            // destroyed first so that nothing it holds is lost.
            if constexpr (!std::is_trivially_destructible_v<T>) m_arr[objIdx].~T();
            new (PlacementNew(sizeof(T), &m_arr[objIdx])) T;
        }
        ++m_Size;
        return &m_arr[objIdx];
    }

    void RemoveAt(uint32_t objIdx) {
        ZU_ASSERT(objIdx < m_Size);
        ZU_ASSERT(m_arr);
        if (objIdx >= m_Size || m_arr == nullptr) return;
        for (uint32_t i = objIdx; i + 1 < m_Size; ++i) m_arr[i] = m_arr[i + 1];
        // The vacated last slot leaves the constructed range: end its element
        // so whatever it owns is released and the slot can be built again.
        --m_Size;
        m_arr[m_Size].~T();
    }

    uint32_t Size() const { return m_Size; }
    uint32_t Capacity() const { return m_Capacity; }

    // Destroys the elements, last first, and gives the storage back.
    void Free() {
        T* arr = m_arr;
        uint32_t size = m_Size;
        m_arr = nullptr;
        m_Size = 0;
        m_Capacity = 0;
        DestroyAndRelease(arr, size);
    }

private:
    T* Allocate(uint32_t n) {
        IAllocator* allocator = m_allocator.GetAllocator();
        uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
        // A size the allocator interface cannot carry is refused like a failed
        // allocation rather than asked for truncated.
        if (allocator == nullptr || bytes > UINT32_MAX) return nullptr;
        return static_cast<T*>(allocator->Alloc(static_cast<uint32_t>(bytes), m_allocator.Get()));
    }

    void DestroyAndRelease(T* arr, uint32_t size) {
        if (arr == nullptr) return;
        for (uint32_t i = size; i > 0; --i) arr[i - 1].~T();
        m_allocator.GetAllocator()->Free(arr, 0);
    }

    T* Append(const T& element) {
        ZU_ASSERT(m_arr && (m_Size < m_Capacity));
        if (m_arr == nullptr || m_Size >= m_Capacity) return nullptr;
        T* slot = new (PlacementNew(sizeof(T), &m_arr[m_Size])) T(element);
        ++m_Size;
        return slot;
    }

    T* m_arr;
    uint32_t m_Size;
    uint32_t m_Capacity;
    TVPContainer m_allocator;
};

template <typename T, uint32_t arrSize>
class StaticArray {
    static_assert(arrSize > 0, "a StaticArray needs at least one slot");

public:
    StaticArray() : m_Size(0) {}

    // False, storing nothing, once the array is full.
    bool PushBack(const T& element) {
        if (m_Size >= arrSize) return false;
        m_arr[m_Size] = element;
        ++m_Size;
        return true;
    }

    // Past the count but inside the array this is still a constructed slot;
    // past the array it is the shared out-of-range slot.
    T& operator[](uint32_t idx) {
        ZU_ASSERT(idx < Size());
        if (idx >= arrSize) return zu_array_detail::OutOfRangeSlot<T>();
        return m_arr[idx];
    }

    const T& operator[](uint32_t idx) const {
        ZU_ASSERT(idx < Size());
        if (idx >= arrSize) return zu_array_detail::OutOfRangeSlot<T>();
        return m_arr[idx];
    }

    void RemoveAt(uint32_t idx) {
        ZU_ASSERT(idx < arrSize);
        if (idx >= m_Size) return;
        // The count never exceeds the capacity; the second bound only says so
        // to the compiler.
        for (uint32_t i = idx; i + 1 < m_Size && i + 1 < arrSize; ++i) m_arr[i] = m_arr[i + 1];
        --m_Size;
    }

    uint32_t Size() const { return m_Size; }
    static constexpr uint32_t MaxSize() { return arrSize; }

private:
    T m_arr[arrSize];
    uint32_t m_Size;
};

template <typename V>
class RegArr {
public:
    struct Entry {
        uint32_t key;
        V value;
    };

    RegArr(IAllocator* allocator, AllocParam* params) : mArr(allocator, params) {}

    // Adds the key in order and returns its value slot for the caller to fill;
    // null when the key is already present (or no storage could be had).
    V* Add(uint32_t key) {
        uint32_t idx = 0;
        for (; idx < mArr.Size(); ++idx) {
            uint32_t present = mArr[idx].key;
            if (present == key) return nullptr;
            if (present > key) break;
        }
        Entry* entry = mArr.Insert(idx);
        if (entry == nullptr) return nullptr;
        entry->key = key;
        return &entry->value;
    }

    int32_t FindIndex(uint32_t key) const {
        int32_t count = static_cast<int32_t>(mArr.Size());
        int32_t lo = -1;
        int32_t hi = count;
        while (lo + 1 != hi) {
            int32_t mid = (lo + hi) >> 1;
            if (!(mArr[static_cast<uint32_t>(mid)].key < key))
                hi = mid;
            else
                lo = mid;
        }
        if (hi < count && mArr[static_cast<uint32_t>(hi)].key == key) return hi;
        return -1;
    }

    V* Find(uint32_t key) {
        int32_t idx = FindIndex(key);
        return idx < 0 ? nullptr : &mArr[static_cast<uint32_t>(idx)].value;
    }

    bool Remove(uint32_t key) {
        int32_t idx = FindIndex(key);
        if (idx < 0) return false;
        mArr.RemoveAt(static_cast<uint32_t>(idx));
        return true;
    }

    // Copies out the entry at idx; a bad index leaves both outputs untouched.
    void GetAt(int32_t idx, uint32_t& key, V& value) const {
        ZU_ASSERT(idx >= 0);
        ZU_ASSERT(static_cast< uint32_t >( idx ) < mArr.Size());
        if (idx < 0 || static_cast<uint32_t>(idx) >= mArr.Size()) return;
        const Entry& entry = mArr[static_cast<uint32_t>(idx)];
        key = entry.key;
        value = entry.value;
    }

    uint32_t Size() const { return mArr.Size(); }
    V& operator[](uint32_t idx) { return mArr[idx].value; }
    const V& operator[](uint32_t idx) const { return mArr[idx].value; }

private:
    Array<Entry> mArr;
};
