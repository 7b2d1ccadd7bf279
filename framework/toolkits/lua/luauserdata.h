#pragma once

// Helpers every binding shares: installing and removing globals, the
// library objects' place in the script manager's list, and the userdata
// kinds, each with one metatable per state kept in the registry under the
// kind's name and filled only when it is first made.
//
// Main thread only.

#include <cstddef>

struct lua_State;
struct luaL_Reg;
class LuaLibrary;

// A library's Open and Close: asserts a null state; false for it.
bool LuaCheckState(lua_State* pLuaState);

// Adds the library to the script manager's list (opened at once when the
// state exists) / takes it out. Called by the most derived constructor and
// destructor, where the object is whole. Nothing without a manager.
void LuaLibraryAdd(LuaLibrary* pLibrary);
void LuaLibraryRemove(LuaLibrary* pLibrary);

// Each {name, function} pair (up to a null name) as a global closure
// without upvalues; the removal stores nil under each name, in list order.
void LuaSetGlobalFunctions(lua_State* pLuaState, const luaL_Reg* pFunctions);
void LuaClearGlobalFunctions(lua_State* pLuaState, const luaL_Reg* pFunctions);

// The payload of the value at the index when it is a userdata of the kind,
// else null (never raises).
void* LuaTestUserdata(lua_State* pLuaState, int index, const char* pKind);

// Pushes a new userdata of the kind with `size` bytes and its metatable,
// whose entries are stored when the metatable is new. The payload. A null
// block raises `pFailure`, or "Failed to create <kind> object.\n" for null.
void* LuaNewUserdata(lua_State* pLuaState, size_t size, const char* pKind, const luaL_Reg* pMetaEntries,
                     const char* pFailure = nullptr);
