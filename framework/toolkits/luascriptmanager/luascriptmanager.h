#pragma once

// The level's Lua interpreter: the one state, the library objects that
// install the program's names into it, the resource handler of script
// resources ("LUA" and "LUAC") and the memory hooks through which the
// interpreter allocates from the manager's allocator. CallProtected runs
// script code with assertions turned into Lua errors of the call.
//
// Lifecycle: constructed (hooks installed, no state), libraries added, Open
// (state made, libraries opened in order; later ones open on addition),
// scripts loaded and run, Close (libraries closed in reverse, state closed),
// libraries destroyed, manager destroyed.
//
// Main thread only. Misuse asserts and changes nothing; a script resource
// that cannot be read answers null with a report naming it.

#include <cstdint>
#include <list>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/resourcemanager/resourcehandler.h"

struct lua_State;
struct luaL_Reg;
class LuaLibrary;
class LuaScript;

class LuaScriptManager : public CResourceHandler, public Singleton<LuaScriptManager> {
public:
    // Asserts "pAllocator" (the default allocator serves instead).
    explicit LuaScriptManager(IAllocator* pAllocator);
    // Close must have run; an open state is closed here after an assertion.
    ~LuaScriptManager() override;

    void Open();
    void Close();

    // The size goes to the handler-data word; a size of 0 or a failed read
    // gives no resource.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    // Frees the script's bytes and the script; true.
    bool Unload(const char* pTypeName, void* pResource) override;

    lua_State* GetLuaState() const { return m_pLuaState; }
    IAllocator* GetAllocator() const { return m_pAllocator; }

    // Appends; opens it at once when the state exists.
    void AddLibrary(LuaLibrary* pLuaLibrary);
    // Takes out the first entry equal to it; does not close it.
    void RemoveLibrary(LuaLibrary* pLuaLibrary);
    size_t GetNumLibraries() const { return m_libraries.size(); }

    // The loaded script resource with that id; null when there is none or
    // the id names a resource of another type.
    LuaScript* FindScript(const Guid& id) const;

    // lua_pcall with assertions raised as Lua errors of the call; the
    // previous assert handler is back in force afterwards.
    static int CallProtected(lua_State* pLuaState, int numArgs, int numResults, int errFunc);

private:
    static void* ResizeHook(void* block, size_t oldSize, size_t newSize);
    static void FreeHook(void* block);

    IAllocator* m_pAllocator;
    lua_State* m_pLuaState = nullptr;
    std::list<LuaLibrary*, StlIAllocatorAdapter<LuaLibrary*>> m_libraries;
};

// Stores each {name, function} pair (up to a null name) into the table on
// top of the stack, as a closure without upvalues; the table stays.
void LuaRegisterFunctions(lua_State* pLuaState, const luaL_Reg* pFunctions);
// Sets the global of that name to nil.
void LuaClearGlobal(lua_State* pLuaState, const char* pName);
// The "__index" of userdata metatables: the entry of the key's name in the
// object's own metatable, or nil.
int LuaMetaIndex(lua_State* pLuaState);
