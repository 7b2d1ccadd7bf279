// The memory hooks and the state's allocation function over them.
#include "framework/toolkits/lua/luaallochooks.h"

#include "common/assert.h"

namespace {
LuaResizeHook sFuncMemAlloc = nullptr;
LuaFreeHook sFuncMemFree = nullptr;
}  // namespace

void LuaAllocHooks(LuaResizeHook resizeHook, LuaFreeHook freeHook) {
    sFuncMemAlloc = resizeHook;
    sFuncMemFree = freeHook;
}

void* LuaAllocFunction(void* /*ud*/, void* block, size_t oldSize, size_t newSize) {
    ZU_ASSERT(sFuncMemFree);
    ZU_ASSERT(sFuncMemAlloc);
    if (newSize == 0) {
        if (block != nullptr && sFuncMemFree != nullptr) sFuncMemFree(block);
        return nullptr;
    }
    // The interpreter takes null as its memory error; a shrink must not fail.
    void* pNew = nullptr;
    if (newSize < kLuaMaxBlockSize && sFuncMemAlloc != nullptr) pNew = sFuncMemAlloc(block, block != nullptr ? oldSize : 0, newSize);
    if (pNew == nullptr && block != nullptr && newSize <= oldSize) return block;
    return pNew;
}
