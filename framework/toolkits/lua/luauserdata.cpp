// The bindings' shared helpers.
#include "framework/toolkits/lua/luauserdata.h"

#include "common/assert.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/lua/lualibrary.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

// Carries the plumbing that library objects and bindings share: the state check, registration with
// the script manager, globals driven by name lists, and typed userdata. A userdata's kind is
// decided by the identity of its metatable. LuaNewUserdata attaches the table the registry holds
// under the kind's name, and LuaTestUserdata compares against that same entry, so both need the
// same string.
bool LuaCheckState(lua_State* pLuaState) {
    ZU_ASSERT(pLuaState);
    return pLuaState != nullptr;
}

void LuaLibraryAdd(LuaLibrary* pLibrary) {
    if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->AddLibrary(pLibrary);
}

void LuaLibraryRemove(LuaLibrary* pLibrary) {
    if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->RemoveLibrary(pLibrary);
}

void LuaSetGlobalFunctions(lua_State* pLuaState, const luaL_Reg* pFunctions) {
    for (; pFunctions->name != nullptr; ++pFunctions) {
        lua_pushstring(pLuaState, pFunctions->name);
        lua_pushcclosure(pLuaState, pFunctions->func, 0);
        lua_settable(pLuaState, LUA_GLOBALSINDEX);
    }
}

void LuaClearGlobalFunctions(lua_State* pLuaState, const luaL_Reg* pFunctions) {
    for (; pFunctions->name != nullptr; ++pFunctions) LuaClearGlobal(pLuaState, pFunctions->name);
}

void* LuaTestUserdata(lua_State* pLuaState, int index, const char* pKind) {
    void* pPayload = lua_touserdata(pLuaState, index);
    // The index is last used before anything is pushed, so a negative one still finds its value.
    // lua_getmetatable pushes nothing when it fails, which keeps this early return balanced.
    if (pPayload == nullptr || lua_islightuserdata(pLuaState, index) || !lua_getmetatable(pLuaState, index))
        return nullptr;
    lua_getfield(pLuaState, LUA_REGISTRYINDEX, pKind);
    const bool same = lua_rawequal(pLuaState, -1, -2) != 0;
    lua_pop(pLuaState, 2);
    return same ? pPayload : nullptr;
}

void* LuaNewUserdata(lua_State* pLuaState, size_t size, const char* pKind, const luaL_Reg* pMetaEntries,
                     const char* pFailure) {
    void* pPayload = lua_newuserdata(pLuaState, size);
    if (pPayload == nullptr && pFailure != nullptr) luaL_error(pLuaState, "%s", pFailure);
    if (pPayload == nullptr) luaL_error(pLuaState, "Failed to create %s object.\n", pKind);
    // luaL_newmetatable pushes the table either way but returns nonzero only when it creates it.
    if (luaL_newmetatable(pLuaState, pKind)) LuaRegisterFunctions(pLuaState, pMetaEntries);
    lua_setmetatable(pLuaState, -2);
    // The block is not initialised; for a kind with __gc the caller must construct its object
    // before Lua can collect.
    return pPayload;
}
