#pragma once

// The input package's memory. Every object of the package comes from one
// allocator, installed by SetAllocator (CreateInterface installs the one in
// its options) and released when the interface goes. Each request carries
// its name, the alignment, the offset at which the alignment must hold and
// a flags word of 0.

#include <cstdint>
#include <cstring>
#include <new>

#include "common/allocator.h"

namespace BasaltInput {

// Alignment asked for every block of the package.
inline constexpr uint32_t kInputAlignment = 16;
// Counted arrays keep their element count in a word in front of the
// elements; the alignment is asked for where the elements start.
inline constexpr uint32_t kArrayCookieSize = 8;

// Keeps `allocator` (adding a reference) after releasing the previous one.
// A null allocator is refused with "Error: null alloctor!\n" and changes
// nothing.
void SetAllocator(Zu::Allocator::IAllocator* allocator);
// The allocator in use, or null.
Zu::Allocator::IAllocator* GetAllocator();

// Releases the package's allocator and forgets it.
void iReleaseAllocator();
// A block of `size` bytes from the package's allocator; null when the
// allocator refuses or none is set ("Error: alloctor NOT defined!\n").
void* iAlloc(uint32_t size, const char* name, uint32_t alignOffset = 0);
// Returns a block; `size` is its size, or 0 when not known.
void iFree(void* block, uint32_t size);

// `count` default-constructed objects in one counted block; null when the
// size does not fit in 32 bits or the allocation fails.
template <class T>
T* iNewArray(uint32_t count, const char* name) {
    uint64_t size = static_cast<uint64_t>(count) * sizeof(T) + kArrayCookieSize;
    if (count == 0 || size > UINT32_MAX) return nullptr;
    static_assert(alignof(T) <= kArrayCookieSize, "elements start right after the count");
    auto* block = static_cast<unsigned char*>(
        iAlloc(static_cast<uint32_t>(size), name, kArrayCookieSize));
    if (block == nullptr) return nullptr;
    uint64_t stored = count;
    std::memcpy(block, &stored, sizeof stored);
    T* elements = reinterpret_cast<T*>(block + kArrayCookieSize);
    for (uint32_t i = 0; i < count; ++i) ::new (static_cast<void*>(elements + i)) T();
    return elements;
}

// Destroys the elements of a counted block (last first) and returns it.
template <class T>
void iDeleteArray(T* elements) {
    if (elements == nullptr) return;
    unsigned char* block = reinterpret_cast<unsigned char*>(elements) - kArrayCookieSize;
    uint64_t count = 0;
    std::memcpy(&count, block, sizeof count);
    for (uint64_t i = count; i > 0; --i) elements[i - 1].~T();
    iFree(block, static_cast<uint32_t>(count * sizeof(T) + kArrayCookieSize));
}

}  // namespace BasaltInput
