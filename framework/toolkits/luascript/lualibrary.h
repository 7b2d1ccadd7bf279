#pragma once

// A library of functions bound into the main Lua state: it adds itself to
// the Lua script manager while it lives. Main thread only.

#include "framework/toolkits/luascript/luascriptmanager.h"

class LuaLibrary {
public:
    LuaLibrary() {
        if (LuaScriptManager* manager = LuaScriptManager::GetSingletonPtr()) {
            manager->AddLibrary();
            m_added = true;
        }
    }
    virtual ~LuaLibrary() {
        LuaScriptManager* manager = LuaScriptManager::GetSingletonPtr();
        if (m_added && manager != nullptr) manager->RemoveLibrary();
    }
    LuaLibrary(const LuaLibrary&) = delete;
    LuaLibrary& operator=(const LuaLibrary&) = delete;

private:
    bool m_added = false;
};
