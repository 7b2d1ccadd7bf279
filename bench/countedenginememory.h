#pragma once

// Engine memory functions over the C library that count the engine's
// allocations (malloc, resize and calloc), so a benchmark can show its
// steady frames take none from the engine. Single-threaded use.

#include <cstdint>
#include <cstdlib>

#include "vandre/src/plcore/qvmemory.h"

namespace bench {
namespace counted_engine {
inline uint64_t g_allocations = 0;
inline void* Malloc(uint32_t size, uint32_t) { return ++g_allocations, std::malloc(size); }
inline void Free(void* block) { std::free(block); }
inline void* Resize(void* block, uint32_t size, uint32_t) { return ++g_allocations, std::realloc(block, size); }
inline void* Calloc(uint32_t count, uint32_t size, uint32_t) { return ++g_allocations, std::calloc(count, size); }
inline const QvMemoryFuncTable kTable = {Malloc, Free, Resize, Calloc};
}  // namespace counted_engine

// The table to start the engine with, and what it has counted so far.
inline const QvMemoryFuncTable* CountedEngineMemory() { return &counted_engine::kTable; }
inline uint64_t EngineAllocations() { return counted_engine::g_allocations; }
}  // namespace bench
