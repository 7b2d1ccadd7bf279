#pragma once

// The interpreter's memory: every allocation, resize and free of the Lua
// state goes through two hooks that the script manager installs, so that all
// script memory comes from the game's allocator. LuaAllocFunction is the
// allocation function the state is created with; it asserts that both hooks
// are installed and answers null without them.
//
// A resize hook gets the block, its old size and the new size and answers a
// block of the new size that keeps the old contents up to the smaller size,
// or null. The function keeps the interpreter's rules on top of the hooks:
// requests of kLuaMaxBlockSize bytes or more answer null, and a shrinking
// resize never fails (the old block stays when the hook answers null).
//
// Main thread only.

#include <cstddef>
#include <cstdint>

typedef void* (*LuaResizeHook)(void* block, size_t oldSize, size_t newSize);
typedef void (*LuaFreeHook)(void* block);

// The first size the interpreter never asks for (2^32 - 3).
constexpr size_t kLuaMaxBlockSize = 0xFFFFFFFDu;

// While a chunk compiles, no single block may exceed a limit that its size
// sets: a compiled chunk holds no more than its bytes can describe, so a
// count or length read from the chunk that asks for more is refused (the
// interpreter's memory error) before it costs memory. 0 lifts the limit.
class LuaBlockLimitScope {
public:
    explicit LuaBlockLimitScope(size_t chunkSize);
    ~LuaBlockLimitScope();
    LuaBlockLimitScope(const LuaBlockLimitScope&) = delete;
    LuaBlockLimitScope& operator=(const LuaBlockLimitScope&) = delete;

    // The largest block compiling a chunk of that size may take.
    static size_t LimitFor(size_t chunkSize);

private:
    size_t m_previous;
};

// Installs both hooks; nulls remove them.
void LuaAllocHooks(LuaResizeHook resizeHook, LuaFreeHook freeHook);

// The state's allocation function (the interpreter's signature).
void* LuaAllocFunction(void* ud, void* block, size_t oldSize, size_t newSize);
