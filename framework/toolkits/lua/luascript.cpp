// Script resources: compiling and running a chunk.
#include "framework/toolkits/lua/luascript.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/toolkits/lua/luaallochooks.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

LuaScript::LuaScript(const void* pBuffer, uint32_t size) : m_pBuffer(pBuffer), m_size(size) {
    ZU_ASSERT(pBuffer);
}

int LuaScript::Load(lua_State* pLuaState) const {
    if (m_pBuffer == nullptr) {
        lua_pushstring(pLuaState, "no script data");
        return LUA_ERRSYNTAX;
    }
    LuaBlockLimitScope limit(m_size);
    return luaL_loadbuffer(pLuaState, static_cast<const char*>(m_pBuffer), m_size, "LuaScript");
}

int LuaScript::Run(lua_State* pLuaState) const {
    ZU_ASSERT(pLuaState);
    if (pLuaState == nullptr) return LUA_ERRRUN;
    int status = Load(pLuaState);
    if (status != 0) {
        ReportError("problems loading script: %s\n", lua_tostring(pLuaState, -1));
    } else {
        status = LuaScriptManager::CallProtected(pLuaState, 0, 0, 0);
        if (status == 0) return 0;
        ReportError("%s\n", lua_tostring(pLuaState, -1));
    }
    lua_pop(pLuaState, 1);
    return status;
}
