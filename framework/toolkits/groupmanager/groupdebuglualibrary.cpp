// The group display's four Lua commands.
#include "framework/toolkits/groupmanager/groupdebuglualibrary.h"

#include "common/assert.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/lua/luainterpreter.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

namespace {

void SetMode(GroupDebug::Mode mode) {
    if (GroupDebug* pDebug = GroupDebug::GetSingletonPtr()) pDebug->SetMode(mode);
}

int DispGroup(lua_State* pLuaState) {
    // lua_isstring also takes numbers, which read as their text.
    if (!lua_isstring(pLuaState, 1)) return luaL_error(pLuaState, "No group name given");
    const char* pName = lua_tostring(pLuaState, 1);
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    const int32_t handle = pGroups != nullptr ? pGroups->GetGroupHandleFromGroupName(pName)
                                              : static_cast<int32_t>(GroupManager::GROUPHANDLE_BOGUS);
    if (handle == GroupManager::GROUPHANDLE_BOGUS)
        return luaL_error(pLuaState, "No group with group name: %s", pName);
    if (GroupDebug* pDebug = GroupDebug::GetSingletonPtr()) pDebug->ShowGroup(handle);
    return 0;
}

int DispGroupAll(lua_State*) {
    SetMode(GroupDebug::MODE_ALL);
    return 0;
}

int DispGroupOff(lua_State*) {
    SetMode(GroupDebug::MODE_OFF);
    return 0;
}

int DispGroupNames(lua_State*) {
    SetMode(GroupDebug::MODE_NAMES);
    return 0;
}

const luaL_Reg kCommands[] = {{"DispGroup", &DispGroup},
                              {"DispGroupAll", &DispGroupAll},
                              {"DispGroupOff", &DispGroupOff},
                              {"DispGroupNames", &DispGroupNames},
                              {nullptr, nullptr}};

}  // namespace

GroupDebugLuaLibrary::GroupDebugLuaLibrary() { LuaScriptManager::GetSingleton().AddLibrary(this); }

GroupDebugLuaLibrary::~GroupDebugLuaLibrary() {
    if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->RemoveLibrary(this);
}

void GroupDebugLuaLibrary::Open(lua_State* pLuaState) {
    ZU_CHECK(pLuaState, );
    lua_pushvalue(pLuaState, LUA_GLOBALSINDEX);
    LuaRegisterFunctions(pLuaState, kCommands);
    lua_pop(pLuaState, 1);
}

void GroupDebugLuaLibrary::Close(lua_State* pLuaState) {
    ZU_CHECK(pLuaState, );
    for (const luaL_Reg* pCommand = kCommands; pCommand->name != nullptr; ++pCommand)
        LuaClearGlobal(pLuaState, pCommand->name);
}
