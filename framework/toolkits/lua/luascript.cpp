// Script resources: compiling and running a chunk.
#include "framework/toolkits/lua/luascript.h"

#include "common/assert.h"
#include "framework/toolkits/lua/luaallochooks.h"
#include "framework/toolkits/lua/luacaller.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "vandre/src/plcore/qvdebug.h"

// Turns a resource's bytes into a running chunk. Run takes the script manager's state, has Load
// compile the bytes onto its stack, calls the result in protected mode and then hands over to the
// optional caller. A nonzero status from Load comes with the error text on top of the stack.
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

int LuaScript::Run(LuaCaller* pCaller) const {
    const LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr();
    lua_State* pLuaState = pManager != nullptr ? pManager->GetLuaState() : nullptr;
    ZU_CHECK(pLuaState, 0);
    const int top = lua_gettop(pLuaState);
    int status = Load(pLuaState);
    if (status != 0) {
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, "LuaScript::Run", "problems loading script");
        lua_settop(pLuaState, top);
        return status;
    }
    // LUA_MULTRET leaves whatever the chunk returns on the stack while the caller runs; the saved
    // top clears it afterwards.
    status = LuaScriptManager::CallProtected(pLuaState, 0, LUA_MULTRET, 0);
    if (status == 0 && pCaller != nullptr) status = pCaller->Call(pLuaState);
    if (status != 0) {
        // The text lives on the Lua stack, so it is reported before lua_settop drops it. An error
        // value that is neither string nor number is reported as empty text.
        const char* pError = lua_isstring(pLuaState, -1) ? lua_tostring(pLuaState, -1) : "";
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, "LuaScript::Run", pError);
    }
    lua_settop(pLuaState, top);
    return status;
}
