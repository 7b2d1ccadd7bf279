#pragma once

// What the music library's targets share: plain heap blocks for the
// library's allocator, so the sanitizer sees every library block as is.
#include <cstdint>
#include <new>

#include "common/allocator.h"

namespace fuzz {

class HeapAllocator : public Zu::Allocator::IAllocator {
public:
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam*) override { return ::operator new(size, std::nothrow); }
    void Free(void* block, uint32_t) override { ::operator delete(block); }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

}  // namespace fuzz
