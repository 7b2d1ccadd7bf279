#pragma once

// The game debug module's Lua library: the global function "SetTimeScale"
// (a number, or a string that reads as one, clamped to 0.1-5.0, becomes the
// game debug module's time scale; anything else changes nothing). It takes
// its place in the script manager's list for as long as it lives. Debug
// and Release only: in Final it installs nothing.

#include "framework/toolkits/lua/luapendinglibrary.h"

#if !defined(HALDEN_FINAL)

class GameDebugLibrary : public LuaLibrary {
public:
    // Joins the script manager's list, which opens it at once when its
    // state is open; leaves it again.
    GameDebugLibrary();
    ~GameDebugLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

#else

class GameDebugLibrary : public LuaPendingLibrary {};

#endif
