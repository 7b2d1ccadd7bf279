#pragma once

// A Lua library object installs one group of Lua-visible names into the
// script manager's state when the state opens and removes them when it
// closes. A library's constructor adds it to the script manager (which opens
// it at once when the state exists) and its destructor removes it; the base
// cannot do either, as the object is not whole while the base is built.
//
// Main thread only. Open and Close assert a null state and do nothing.

struct lua_State;

class LuaLibrary {
public:
    LuaLibrary() = default;
    LuaLibrary(const LuaLibrary&) = delete;
    LuaLibrary& operator=(const LuaLibrary&) = delete;

    virtual void Open(lua_State* pLuaState) = 0;
    virtual void Close(lua_State* pLuaState) = 0;
    virtual ~LuaLibrary() = default;
};
