#pragma once

// A Lua library whose functions are not built yet: it takes its place in the
// script manager's list for as long as it lives, as the finished library
// will, and installs nothing when the state opens or closes.
//
// Main thread only. Without a script manager it stays out of every list.

#include "framework/toolkits/lua/lualibrary.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"

class LuaPendingLibrary : public LuaLibrary {
public:
    LuaPendingLibrary() {
        if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->AddLibrary(this);
    }
    ~LuaPendingLibrary() override {
        if (LuaScriptManager* pManager = LuaScriptManager::GetSingletonPtr()) pManager->RemoveLibrary(this);
    }
    void Open(lua_State*) override {}
    void Close(lua_State*) override {}
};
