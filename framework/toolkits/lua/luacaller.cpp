// The standard callers.
#include "framework/toolkits/lua/luacaller.h"

#include "common/assert.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

// Looks up a global Lua function by name and calls it without arguments through the script
// manager's protected call, recording in m_bFound whether it was there. The result caller asks for
// one value and keeps it as a float; a missing function returns status 0, the same as a successful
// call.
LuaStandardCaller::LuaStandardCaller(const char* pFunctionName, bool bOptional)
    : m_pFunctionName(pFunctionName != nullptr ? pFunctionName : ""), m_bOptional(bOptional) {
    ZU_ASSERT(pFunctionName);
}

int LuaStandardCaller::CallFunction(lua_State* pLuaState, int numResults) {
    m_bFound = false;
    // Through lua_gettable, so an __index on the globals takes part.
    lua_pushstring(pLuaState, m_pFunctionName);
    lua_gettable(pLuaState, LUA_GLOBALSINDEX);
    if (lua_isnil(pLuaState, -1)) {
        ZU_ASSERT(m_bOptional);
        return 0;
    }
    m_bFound = true;
    return LuaScriptManager::CallProtected(pLuaState, 0, numResults, 0);
}

int LuaStandardCaller::Call(lua_State* pLuaState) { return CallFunction(pLuaState, 0); }

int LuaStandardResultCaller::Call(lua_State* pLuaState) {
    const int top = lua_gettop(pLuaState);
    m_result = 0.0f;
    const int status = CallFunction(pLuaState, 1);
    // A missing function leaves its nil at top + 1 with status 0, so the WasFound test keeps that
    // slot from being read as a result.
    if (status == 0 && WasFound() && lua_gettop(pLuaState) > top)
        m_result = static_cast<float>(lua_tonumber(pLuaState, top + 1));
    return status;
}
