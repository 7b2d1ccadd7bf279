#pragma once

// Library objects 10 to 13: the game clock (GetSimTime), lines of text on
// the screen for eight seconds (screenprint, through the screen-print
// manager), the variable manager's integer variables (FindVariable and
// Variable handles) and the group manager's named groups (the GroupManager
// table and Group handles).
//
// Main thread only; binding errors are Lua errors of the calling script.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/lua/lualibrary.h"

struct lua_State;

// The queue of screenprint lines: a ring of 25 slots, so at most 24 lines
// wait. Each line is drawn on every render pass until it is 8 s old. Its
// block and its texts come from the Lua memory routine without a state.
// Made by the first debug library's open, destroyed with its last close.
class ScreenPrintManager final : public CEventHandler, public Singleton<ScreenPrintManager> {
public:
    enum : uint32_t { NUM_ENTRIES = 25, LINE_LIFE_MS = 8000 };

    ScreenPrintManager();
    ~ScreenPrintManager() override;

    // Draws on iMsgDoRender; unlinks itself on a pass that finds nothing.
    void HandleEvents(const CMsg& msg) override;
    // False when the queue was full: every line is dropped, the new one too.
    bool Add(const char* pText);
    uint32_t GetCount() const { return (m_tail + NUM_ENTRIES - m_start) % NUM_ENTRIES; }

    // A reference per open debug library; the first creates the manager,
    // the last release destroys it.
    static void AddRef();
    static void Release();

private:
    struct Entry {
        uint32_t time;
        char* pString;
    };
    void FreeAll();
    // One reference less; the last destroys the manager and gives its block back.
    void Drop();

    Entry m_entries[NUM_ENTRIES] = {};
    uint32_t m_start = 0;
    uint32_t m_tail = 0;
    uint32_t m_refs = 1;
};

class LuaTimeLibrary final : public LuaLibrary {
public:
    LuaTimeLibrary();
    ~LuaTimeLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

class LuaDebugLibrary final : public LuaLibrary {
public:
    LuaDebugLibrary();
    ~LuaDebugLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

class LuaVariableLibrary final : public LuaLibrary {
public:
    LuaVariableLibrary();
    ~LuaVariableLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};

class LuaGroupLibrary final : public LuaLibrary {
public:
    LuaGroupLibrary();
    ~LuaGroupLibrary() override;
    void Open(lua_State* pLuaState) override;
    void Close(lua_State* pLuaState) override;
};
