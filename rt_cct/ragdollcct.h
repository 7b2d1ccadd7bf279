#pragma once

// The ragdoll animation callbacks' root: where the character toolkit finds
// its data and the allocator it uses. Main thread only, at start-up.

#include <cstdint>

#include "common/allocator.h"

namespace RagdollCCT {

enum : uint32_t { ROOT_PATH_SIZE = 1024 };

// Keeps the allocator (with a reference; a previous one is released) and
// copies up to 1024 characters of the path. Nothing happens when either is
// missing.
void SetRoot(const char* bootPath, IAllocator* allocator);
const char* GetRootPath();
IAllocator* GetAllocator();
// Releases the allocator and empties the path.
void ClearRoot();

}  // namespace RagdollCCT
