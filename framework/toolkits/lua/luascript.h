#pragma once

// The object the script manager makes for each loaded "LUA" (source text) or
// "LUAC" (precompiled chunk) resource: the chunk's bytes, compiled and run
// anew at every run. Behaviours keep safe pointers to it, emptied when the
// resource unloads. It does not own the bytes; the script manager frees them.
//
// Main thread only. A run reports its failure and answers the interpreter's
// status (0 on success).

#include <cstdint>

#include "common/safeptr.h"

struct lua_State;
class LuaCaller;

class LuaScript : public SafePtrTarget {
public:
    // Asserts a null buffer; such a script never runs.
    LuaScript(const void* pBuffer, uint32_t size);
    ~LuaScript() override = default;

    // Compiles the chunk (named "LuaScript") and pushes it; on failure pushes
    // the error text instead. The interpreter's status. Blocks larger than
    // the chunk's size can call for are refused while it compiles.
    int Load(lua_State* pLuaState) const;
    // In the script manager's state: compiles and runs the chunk through
    // LuaScriptManager::CallProtected, then the caller when one is given and
    // the chunk succeeded. Reports "problems loading script" or the error
    // text; the stack is as it was. 0 without a state.
    int Run(LuaCaller* pCaller = nullptr) const;

    const void* GetBuffer() const { return m_pBuffer; }
    uint32_t GetSize() const { return m_size; }

private:
    const void* m_pBuffer;
    uint32_t m_size;
};
