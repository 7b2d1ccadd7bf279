#pragma once

// Every allocation of the effects library goes through here with an explicit
// alignment: from the allocator the effect manager was started with, which
// the library holds a reference on while it runs, else from the global heap.
// Main thread only; null when the allocator cannot give.

#include <cstdint>

#include "common/allocator.h"

void* VFXAlloc(uint32_t size, uint32_t alignment);
// Null is ignored.
void VFXFree(void* block);

// Takes a reference on the new allocator and drops the one on the old; null
// goes back to the global heap. Blocks must go back to the allocator that
// gave them: switch only while the library holds none.
void VFXSetAllocator(Zu::Allocator::IAllocator* pAllocator);
Zu::Allocator::IAllocator* VFXGetAllocator();
// Blocks given since start-up: a steady frame must not move it.
uint64_t VFXAllocCount();
