// The memory hooks and the state's allocation function over them.
#include "framework/toolkits/lua/luaallochooks.h"

#include "common/assert.h"

namespace {
LuaResizeHook sFuncMemAlloc = nullptr;
LuaFreeHook sFuncMemFree = nullptr;
size_t s_blockLimit = 0;  // 0: none

// Room for the parser's doubling arrays over a chunk's instructions and
// constants, and for the fixed tables every compile makes.
constexpr size_t kLimitPerByte = 16;
constexpr size_t kLimitBase = 64 * 1024;
}  // namespace

LuaBlockLimitScope::LuaBlockLimitScope(size_t chunkSize) : m_previous(s_blockLimit) {
    s_blockLimit = LimitFor(chunkSize);
}

LuaBlockLimitScope::~LuaBlockLimitScope() { s_blockLimit = m_previous; }

size_t LuaBlockLimitScope::LimitFor(size_t chunkSize) { return kLimitBase + kLimitPerByte * chunkSize; }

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
    const bool allowed = newSize < kLuaMaxBlockSize && (s_blockLimit == 0 || newSize <= s_blockLimit);
    if (allowed && sFuncMemAlloc != nullptr) pNew = sFuncMemAlloc(block, block != nullptr ? oldSize : 0, newSize);
    if (pNew == nullptr && block != nullptr && newSize <= oldSize) return block;
    return pNew;
}
