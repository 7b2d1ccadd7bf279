#pragma once

// Every allocation of the effects library goes through here with an explicit
// alignment. Until the effect manager owns a heap of its own the blocks come
// from the global heap. Main thread only; null when the heap cannot give.

#include <cstdint>

void* VFXAlloc(uint32_t size, uint32_t alignment);
// Null is ignored.
void VFXFree(void* block);
// Blocks given since start-up: a steady frame must not move it.
uint64_t VFXAllocCount();
