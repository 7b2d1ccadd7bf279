#pragma once

// The engine memory table of the tools that start the engine: the C
// library's heap, hints ignored.

#include <cstdint>
#include <cstdlib>

#include "vandre/src/plcore/qvmemory.h"

namespace toolheap {

inline void* Malloc(uint32_t size, uint32_t) { return std::malloc(size); }
inline void Free(void* block) { std::free(block); }
inline void* Resize(void* block, uint32_t size, uint32_t) { return std::realloc(block, size); }
inline void* Calloc(uint32_t count, uint32_t size, uint32_t) { return std::calloc(count, size); }
inline const QvMemoryFuncTable kHeap = {Malloc, Free, Resize, Calloc};

}  // namespace toolheap
