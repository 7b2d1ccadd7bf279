#pragma once

// A block allocator over the C library's heap that counts its calls, for
// benchmarks that show that a steady frame takes and gives back nothing
// through an allocator they hand to the code.

#include <cstdint>
#include <cstdlib>

#include "common/allocator.h"

namespace bench {

class CountingAllocator : public IAllocator {
public:
    void* Alloc(uint32_t size, AllocParam*) override {
        ++calls;
        return std::malloc(size != 0 ? size : 1);
    }
    void Free(void* block, uint32_t) override {
        ++calls;
        std::free(block);
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    uint64_t calls = 0;
};

}  // namespace bench
