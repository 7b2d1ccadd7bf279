#pragma once

// Every allocation of the effects library goes through here with an explicit
// alignment: from the allocator the effect manager was started with, which
// the library holds a reference on while it runs, else from the global heap,
// with the spares kept in a block recycler over it. Main thread only; null
// when the allocator cannot give.

#include <cstdint>

#include "common/allocator.h"

// A spare block of the size (see VFXRecycle) whose address meets the
// alignment is handed out again before the allocator is asked.
void* VFXAlloc(uint32_t size, uint32_t alignment);
// Null is ignored.
void VFXFree(void* block);
// For a block whose owner knows the size it was asked with: kept as a spare
// while there is room for it, else freed. Effects that are made and ended
// over and over (a footstep's, a shot's) so take no new memory once the
// first has ended. Null is ignored.
void VFXRecycle(void* block, uint32_t size);
// Makes new spares of the size and alignment until `count` of that size are
// kept (as far as there is room): a level's load does for the blocks of the
// effects it loads, so that the first of each takes no memory in a frame.
void VFXReserve(uint32_t size, uint32_t alignment, int count);
// The spares a load makes of each block of the effects it loads: as many
// as a few shots and footsteps keep alive at once.
constexpr int kVFXReservePerBlock = 8;
// The spares' room: those a level's load makes, and those the effects a few
// shots and footsteps leave ending at once. Larger blocks (a big particle
// system's) are not kept.
constexpr int kVFXMaxSpares = 1024;
constexpr uint32_t kVFXMaxSpareBytes = 4096;
// Frees every spare block; the library's close and an allocator switch do.
void VFXReleaseSpares();
// The spares kept now.
uint32_t VFXSpareCount();

// Takes a reference on the new allocator and drops the one on the old (the
// spares go back to it first); null goes back to the global heap. Blocks must
// go back to the allocator that gave them: switch only while the library
// holds none.
void VFXSetAllocator(Zu::Allocator::IAllocator* pAllocator);
Zu::Allocator::IAllocator* VFXGetAllocator();
// Blocks asked of the allocator since start-up (a spare handed out again is
// not one): a steady frame must not move it.
uint64_t VFXAllocCount();
