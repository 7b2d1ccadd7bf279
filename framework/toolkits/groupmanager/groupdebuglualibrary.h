#pragma once

// The group display's Lua commands: "DispGroup" (group name) shows one
// group, "DispGroupAll" all groups, "DispGroupNames" the names and
// "DispGroupOff" nothing. The object adds itself to the Lua script manager
// at construction and removes itself at destruction.
//
// Main thread only. "DispGroup" raises "No group name given" without a name
// and "No group with group name: <name>" for an unknown one, leaving the
// display as it was.

#include "framework/toolkits/lua/lualibrary.h"

class GroupDebugLuaLibrary : public LuaLibrary {
public:
    GroupDebugLuaLibrary();
    ~GroupDebugLuaLibrary() override;

    // Both assert "pLuaState" and do nothing on a null state.
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};
