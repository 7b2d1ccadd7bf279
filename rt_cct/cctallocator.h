#pragma once

// The character toolkit's allocator: set by the game services, held with a
// reference until it is replaced or set to none. Main thread only.

#include "common/allocator.h"

namespace CCT {
inline IAllocator*& AllocatorSlot() {
    static IAllocator* allocator = nullptr;
    return allocator;
}
// Releases the previous allocator's reference and keeps one on the new.
inline void SetAllocator(IAllocator* pAllocator) {
    if (pAllocator != nullptr) pAllocator->AddRef();
    if (AllocatorSlot() != nullptr) AllocatorSlot()->Release();
    AllocatorSlot() = pAllocator;
}
inline IAllocator* GetAllocator() { return AllocatorSlot(); }
}  // namespace CCT
