#pragma once

// The character toolkit's allocator: set by the game services, held with a
// reference until it is replaced or set to none. One slot, the toolkit's
// own (ChrCntl_Alloc allocates from it). Main thread only.

#include "common/allocator.h"
#include "rt_cct/highlevel/chrcntl.h"

namespace CCT {
// Keeps a reference on the new allocator and releases the previous one's.
inline void SetAllocator(IAllocator* pAllocator) { ChrCntl_SetAllocator(pAllocator); }
inline IAllocator* GetAllocator() { return ChrCntl_GetAllocator(); }
}  // namespace CCT
