#pragma once

// Library object 9: Int32 and UInt32, userdata holding one 32-bit integer
// each and computing with 32-bit wrap-around, for the values (times,
// counts, variables) that Lua numbers cannot carry exactly. Values are
// immutable: every operation pushes a new one.
//
// Main thread only; failures are Lua errors of the calling script.

#include <cstdint>

#include "framework/toolkits/lua/lualibrary.h"

struct lua_State;

// Any script value as the kind: a value of the kind, a number (truncated,
// clamped to the 64-bit range, NaN as 0, then its low 32 bits) or decimal
// text (the value's own or its __tostring's). Raise when it does not convert.
uint32_t ToUInt32(lua_State* pLuaState, int index);
int32_t ToInt32(lua_State* pLuaState, int index);
void PushUInt32(lua_State* pLuaState, uint32_t value);
void PushInt32(lua_State* pLuaState, int32_t value);

class LuaInt32Library final : public LuaLibrary {
public:
    LuaInt32Library();
    ~LuaInt32Library() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};
